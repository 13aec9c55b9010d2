#include "app/telemetry_setting.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/telemetry.h"
#include "outputs/outputs.h"
#include "outputs/telemetry_sequence.h"
#include "platform/host/notice.h"

namespace {

std::string Shown(const char* value) { return std::string(TelemetryVariable) + "=\"" + value + "\""; }

// The number the next report gets, and what is wrong with the file that keeps it.
int NextSequence(const std::string& path, std::string& problem) {
  if (path.empty()) {
    problem = "no folder for the sequence number (no home): the reports count from 000 at each start";
    return 0;
  }
  const StoredSequence stored = ReadTelemetrySequence(path);
  if (!stored.problem.empty()) problem = stored.problem + "; the reports count from 000";
  return stored.last ? (*stored.last + 1) % TelemetrySequences : 0;
}

std::string Padded(int value) {
  std::string text = std::to_string(value);
  return std::string(text.size() < 3 ? 3 - text.size() : 0, '0') + text;
}

}  // namespace

TelemetrySetting ParseTelemetrySetting(const char* value) {
  if (value == nullptr) return {};
  int minutes = 0;
  const char* end = value + std::strlen(value);
  const auto [rest, error] = std::from_chars(value, end, minutes);
  if (error != std::errc{} || rest != end || rest == value || minutes < TelemetryMinutesLeast ||
      minutes > TelemetryMinutesMost) {
    return {0, "is not a number of minutes from " + std::to_string(TelemetryMinutesLeast) + " to " +
                   std::to_string(TelemetryMinutesMost)};
  }
  return {minutes, ""};
}

std::vector<std::string> TelemetryCheckLines(const char* value, int& problems) {
  if (value == nullptr) return {std::string("telemetry: ") + TelemetryVariable + " not set: none"};
  const TelemetrySetting setting = ParseTelemetrySetting(value);
  if (!setting.problem.empty()) {
    ++problems;
    return {"telemetry " + Shown(value) + ": none",
            "  problem: " + std::string(TelemetryVariable) + " " + setting.problem};
  }
  const std::string path = TelemetrySequencePath();
  std::string problem;
  const int next = NextSequence(path, problem);
  std::vector<std::string> lines{
      "telemetry " + Shown(value) + ": a report every " + std::to_string(setting.minutes) +
      " minutes from the first beacon (from the start without one), the channels' definitions (PARM., UNIT., "
      "EQNS., BITS.) before the first and every 2 hours; the next report is " +
      Padded(next) + (path.empty() ? "" : ", kept in " + path)};
  if (!problem.empty()) lines.push_back("  note: " + problem);
  for (int i = 0; i < AnalogChannelCount; ++i) {
    const TelemetryChannel& channel = AnalogChannels[static_cast<std::size_t>(i)];
    const int step = i == 0 ? GoodFramesStep(setting.minutes) : 1;
    lines.push_back("  A" + std::to_string(i + 1) + " " + std::string(channel.name) + " (" + std::string(channel.unit) +
                    (step > 1 ? ", in steps of " + std::to_string(step) : "") + "): " + std::string(channel.meaning));
  }
  for (int i = 0; i < BitChannelCount - 1; ++i) {
    const TelemetryChannel& channel = BitChannels[static_cast<std::size_t>(i)];
    lines.push_back("  B" + std::to_string(i + 1) + " " + std::string(channel.name) +
                    " (1: " + std::string(channel.unit) + "): " + std::string(channel.meaning));
  }
  lines.push_back("  B8: always 0");
  return lines;
}

void StartTelemetry(bool threaded) {
  const char* value = std::getenv(TelemetryVariable);
  const TelemetrySetting setting = ParseTelemetrySetting(value);
  if (!setting.problem.empty()) {
    PlatformNotice(Shown(value) + ": " + setting.problem + "; no telemetry is sent");
    return;
  }
  if (setting.minutes == 0) return;
  const std::string path = TelemetrySequencePath();
  std::string problem;
  const int next = NextSequence(path, problem);
  if (!problem.empty()) PlatformNotice("telemetry: " + problem);
  if (!path.empty()) StartOutput(std::make_unique<TelemetrySequenceOutput>(path), threaded);
  SetTelemetry(setting.minutes, next);
}

/*
 * Turns the environment's settings into running outputs and passes each record on to them. The
 * table from OutputKinds drives both the check and the start, so the two judge a value with the
 * same functions. What StartOutput creates is kept in Runners, which the hand-off, the health
 * reading and the ending then walk in starting order. The first start also hooks EndOutputs into
 * the program's exit, ahead of the routine that was there before.
 */
#include "outputs/outputs.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "archive/archive_location.h"
#include "outputs/archive_output.h"
#include "outputs/jsonl_output.h"
#include "outputs/mqtt_output.h"
#include "outputs/mqtt_settings.h"
#include "outputs/output_runner.h"
#include "platform/dos/exit.h"
#include "platform/host/notice.h"

namespace {

std::unique_ptr<Output> MakeJsonLines(const std::string& value) { return std::make_unique<JsonLinesOutput>(value); }

// Each with the variable of its kind ("" for one of its own).
struct Started {
  std::unique_ptr<OutputRunner> runner;
  // A view, not a copy: the text behind it must live as long as this entry, as the table's
  // constants do.
  std::string_view kind;
};
std::vector<Started> Runners;
ExitRoutine PreviousExit = nullptr;

// Ours runs first, then the routine it displaced, so that the chain of exit routines stays whole.
void EndOutputsAtExit() {
  EndOutputs();
  if (PreviousExit != nullptr) PreviousExit();
}

// A secret wins over shown: the value is then not even passed to the masking function.
std::string Shown(std::string_view variable, const std::string& value, bool secret,
                  std::string (*shown)(const std::string&) = nullptr) {
  const std::string text = secret ? std::string("(set, not shown)") : "\"" + (shown ? shown(value) : value) + "\"";
  return std::string(variable) + "=" + text;
}

// A default is printed as it is, past secret and shown, so a kind with a fallback must have
// nothing to hide in it.
std::string Shown(const OutputKind& kind, const std::string& value, bool defaulted) {
  if (defaulted) return std::string(kind.variable) + " not set, by default \"" + value + "\"";
  return Shown(kind.variable, value, kind.secret, kind.shown);
}

// getenv needs a terminated string, which a string_view does not promise, hence the copy.
const char* Setting(std::string_view variable) { return std::getenv(std::string(variable).c_str()); }

// The variable's value, or the kind's default when it is not set; nothing when the output is off.
std::optional<std::string> Setting(const OutputKind& kind, bool& defaulted) {
  const char* value = Setting(kind.variable);
  defaulted = value == nullptr;
  // A variable set to nothing still counts as set: the empty value goes on to the checks and the
  // default is not used.
  if (value != nullptr) return value;
  if (kind.fallback != nullptr) return kind.fallback();
  return std::nullopt;
}

// Without the first test an empty value would equal an empty off word and silently turn off a kind
// that has none.
bool IsOff(const OutputKind& kind, const std::string& value) { return !kind.off.empty() && value == kind.off; }

// The table keeps only a span of this array, so it must have static storage. Its order is the
// order of checking.
constexpr OutputSetting MqttCompanions[] = {
    {MqttPasswordVariable, MqttPasswordProblem, true},
    {MqttCaVariable, MqttCaProblem, false},
    {MqttPrefixVariable, MqttPrefixProblem, false},
    {MqttDiscoveryVariable, MqttDiscoveryProblem, false},
    {WebUrlVariable, WebUrlProblem, false},
};

}  // namespace

const std::vector<OutputKind>& OutputKinds() {
  static const std::vector<OutputKind> kinds{
      {"METEOBCN_JSONL",
       "every record as a JSON line, to this file (- for standard output)",
       JsonLinesSettingProblem,
       MakeJsonLines,
       false,
       {},
       nullptr,
       nullptr,
       {},
       JsonLinesPassingProblem},
      {MqttVariable, "the weather to this MQTT broker (Home Assistant): mqtt://[USER@]HOST[:PORT] or mqtts://",
       MqttOutputProblem, MakeMqttOutput, false, MqttCompanions, MqttSettingShown},
      {ArchiveVariable,
       "every record into an SQLite archive, this file (off: none; on by default, docs/archive.md)",
       ArchiveSettingProblem,
       MakeArchive,
       false,
       {},
       nullptr,
       DefaultArchivePath,
       ArchiveOff,
       ArchivePassingProblem},
  };
  return kinds;
}

std::vector<std::string> CheckOutputSettings(int& bad) {
  std::vector<std::string> lines;
  bad = 0;
  for (const OutputKind& kind : OutputKinds()) {
    bool defaulted = false;
    const std::optional<std::string> value = Setting(kind, defaulted);
    const bool on = value && !IsOff(kind, *value);
    if (value) {
      std::string problem = on ? kind.problem(*value) : "";
      // Asked only once the value itself is usable. It counts as bad here, while StartOutputs does
      // not ask it at all.
      if (on && problem.empty() && kind.passing_problem != nullptr) problem = kind.passing_problem(*value);
      if (!problem.empty()) ++bad;
      const std::string said = !on ? "off" : problem.empty() ? "usable" : problem;
      lines.push_back("output " + Shown(kind, *value, defaulted) + ": " + said);
    }
    for (const OutputSetting& companion : kind.companions) {
      const char* companion_value = Setting(companion.variable);
      if (companion_value == nullptr) continue;
      // With its output off, a companion is listed but neither checked nor counted as bad.
      std::string said = "not used without " + std::string(kind.variable);
      if (on) {
        const std::string problem = companion.problem(companion_value);
        if (!problem.empty()) ++bad;
        said = problem.empty() ? "usable" : problem;
      }
      lines.push_back("output " + Shown(companion.variable, companion_value, companion.secret) + ": " + said);
    }
  }
  return lines;
}

void StartOutput(std::unique_ptr<Output> output, bool threaded, std::string_view kind) {
  // Registered once. A second registration would make EndOutputsAtExit its own predecessor, and it
  // would call itself without end.
  if (Runners.empty() && PreviousExit == nullptr) PreviousExit = SetExitRoutine(EndOutputsAtExit);
  Runners.push_back({std::make_unique<OutputRunner>(std::move(output), threaded), kind});
}

void StartOutputs(bool threaded) {
  for (const OutputKind& kind : OutputKinds()) {
    bool defaulted = false;
    const std::optional<std::string> value = Setting(kind, defaulted);
    if (!value || IsOff(kind, *value)) continue;
    std::string problem = kind.problem(*value);
    std::string shown = Shown(kind, *value, defaulted);
    for (const OutputSetting& companion : kind.companions) {
      const char* companion_value = Setting(companion.variable);
      // The first problem stops the checks, so shown still names the setting at fault when the
      // notice is written.
      if (!problem.empty() || companion_value == nullptr) continue;
      problem = companion.problem(companion_value);
      shown = Shown(companion.variable, companion_value, companion.secret);
    }
    if (!problem.empty()) {
      PlatformNotice(shown + ": " + problem + "; that output is off");
      continue;
    }
    StartOutput(kind.make(*value), threaded, kind.variable);
  }
}

void HandToOutputs(const Record& record) {
  for (const Started& started : Runners) started.runner->Take(record);
}

void HandStatusToOutputs(const StatusRecord& record) { HandToOutputs(record); }

void ReadOutputsHealth(HostHealth& health) {
  for (const Started& started : Runners) {
    // First, because Troubled knows only the reports already passed on.
    started.runner->PassReports();
    const bool troubled = started.runner->Troubled();
    if (started.kind == ArchiveVariable) {
      health.archive_on = true;
      health.archive_writing = !troubled;
    }
    // Only ever raised, so one healthy output cannot hide another's problem. The caller must hand
    // in a fresh health record.
    health.output_problem = health.output_problem || troubled;
  }
}

void EndOutputs() {
  // One deadline for all: if the first output takes 400 of the 500 ms, the rest share the last
  // 100.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(OutputEndMs);
  for (const Started& started : Runners) {
    OutputRunner* runner = started.runner.get();
    if (!runner->Finish(deadline)) PlatformNotice(runner->output().Name() + ": had no time to write all it held");
    const std::uint64_t dropped = runner->Dropped();
    if (dropped > 0) {
      PlatformNotice(runner->output().Name() + ": " + std::to_string(dropped) +
                     (dropped == 1 ? " record" : " records") + " dropped in all");
    }
  }
}

/*
 * Turns health records into telemetry lines and sends them on a schedule. TelemetryStep decides on
 * each pass whether a report is due; if so, the definitions go first when they are due, then the
 * report, then a health record. SendReport keeps the record it reported from, and the next
 * report's counts are differences from it. The functions that compute values and build lines work
 * from their arguments alone and leave this schedule untouched.
 */
#include "core/telemetry.h"

#include <algorithm>

#include "common/format.h"
#include "core/beacon.h"
#include "core/health.h"
#include "core/shared.h"
#include "platform/dos/ticks.h"
#include "records/version.h"

namespace {

constexpr std::array<std::size_t, AnalogChannelCount> AnalogFieldBytes{7, 7, 6, 6, 5};
constexpr std::array<std::size_t, BitChannelCount> BitFieldBytes{6, 5, 4, 4, 4, 3, 3, 3};

// Evaluated by the static_assert below, so a name or unit too long for its field stops the build.
// The eighth bit has no channel, so its width is not tested.
constexpr bool FieldsFit(const std::array<TelemetryChannel, AnalogChannelCount>& analog,
                         const std::array<TelemetryChannel, BitChannelCount - 1>& bits) {
  for (std::size_t i = 0; i < analog.size(); ++i) {
    if (analog[i].name.size() > AnalogFieldBytes[i] || analog[i].unit.size() > AnalogFieldBytes[i]) return false;
  }
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i].name.size() > BitFieldBytes[i] || bits[i].unit.size() > BitFieldBytes[i]) return false;
  }
  return true;
}

constexpr std::uint8_t ValueMost = 255;
constexpr int TitleMost = 23;               // BITS.'s project title
constexpr int StationFramesPerMinute = 36;  // four groups every 10 s, the wind every 5 s
// A report's frames, in steps, stay below this with a quarter to spare.
constexpr int GoodFramesSteps = 200;
constexpr std::uint32_t SecondsPerMinute = 60;

int Minutes = 0;
int FirstSequence = 0;
int NextSequence = 0;
std::int16_t LastSequence = -1;
bool Reported = false;
std::uint32_t ReportTicks = 0;
bool Defined = false;
std::uint32_t DefinedTicks = 0;
HealthRecord LastReported;

std::uint8_t Capped(std::uint64_t value) {
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(value, ValueMost));
}

// A count in steps, rounded to the nearest.
std::uint8_t InSteps(std::uint64_t count, int step) {
  const auto steps = static_cast<std::uint64_t>(step);
  // Adding half a step before the division rounds to the nearest: with step 6, 1076 gives 1079 / 6
  // = 179 and 1077 gives 1080 / 6 = 180.
  return Capped((count + steps / 2) / steps);
}

// Every channel's name (or unit), comma-separated after head.
Text Joined(Text text, bool units) {
  for (const TelemetryChannel& channel : AnalogChannels) text += Text(units ? channel.unit : channel.name) + ",";
  for (const TelemetryChannel& channel : BitChannels) text += Text(units ? channel.unit : channel.name) + ",";
  // Removes the comma left after the last channel; positions count from 1, so Length() is the last
  // character.
  Delete(text, text.Length(), 1);
  return text;
}

void SendDefinitions() {
  // Leaves Defined and DefinedTicks as they were, so the definitions are tried again before the
  // next report, while the report itself still goes out.
  if (MyCall == NoCallDetected || MyCall.Length() > AddresseeWidth) return;
  for (const Text& line : TelemetryDefinitions(MyCall, Minutes)) WriteAirLine(line);
  Defined = true;
  DefinedTicks = TimerTicks();
}

void SendReport() {
  const HealthRecord now = CurrentHealth();
  const TelemetryValues values = TelemetryValuesOf(now, Reported ? &LastReported : nullptr, Minutes);
  WriteAirLine(TelemetryReport(NextSequence, values));
  LastSequence = static_cast<std::int16_t>(NextSequence);
  NextSequence = (NextSequence + 1) % TelemetrySequences;
  // Keeps the record the values came from, not a fresh one: frames counted while the line was
  // being written then fall into the next report instead of being missed.
  LastReported = now;
  Reported = true;
  ReportTicks = TimerTicks();
}

}  // namespace

static_assert(FieldsFit(AnalogChannels, BitChannels), "a telemetry channel's name or unit is too long for its field");

void SetTelemetry(int minutes, int first_sequence) {
  Minutes = minutes;
  FirstSequence = first_sequence;
  NextSequence = first_sequence;
}

int TelemetryMinutes() { return Minutes; }

int GoodFramesStep(int minutes) {
  // Rounded up, so that a full count stays within 200 steps: 30 minutes bring 1080 frames, (1080 +
  // 199) / 200 gives step 6, and 180 is sent. The lower bound of 1 keeps InSteps from dividing by
  // 0 when minutes is 0.
  return std::max(1, (StationFramesPerMinute * minutes + GoodFramesSteps - 1) / GoodFramesSteps);
}

TelemetryValues TelemetryValuesOf(const HealthRecord& now, const HealthRecord* last, int minutes) {
  // The counts only grow in a run.
  const HealthRecord start{};
  const HealthRecord& then = last != nullptr ? *last : start;
  TelemetryValues values;
  // Capped and InSteps take unsigned counts, so a count below the one in then would wrap to a
  // large number instead of going negative. For the same reason the age of the last set is held at
  // 0 or more.
  values.analog = {InSteps(now.frames_good - then.frames_good, GoodFramesStep(minutes)),
                   Capped(now.frames_bad - then.frames_bad),
                   Capped(static_cast<std::uint64_t>(std::max(now.minutes_since_set, 0))),
                   Capped(now.beacons_lost - then.beacons_lost), now.beacon_minutes};
  values.bits = {now.on_batteries,
                 now.low_battery,
                 PathsUp(now.host, BeaconPathKind::Tnc),
                 PathsUp(now.host, BeaconPathKind::AprsIs),
                 now.station_sending,
                 now.host.archive_writing,
                 now.host.output_problem,
                 false};
  return values;
}

Text TelemetryReport(int sequence, const TelemetryValues& values) {
  // Number 7 with the values 180, 2, 0, 0, 10 and only the third and fifth bits set gives
  // "T#007,180,002,000,000,010,00101000".
  Text report = "T#";
  report += ZeroPad(static_cast<std::int16_t>(sequence), 3);
  for (const std::uint8_t value : values.analog) report += Text(",") + ZeroPad(value, 3);
  report += ",";
  for (const bool bit : values.bits) report += bit ? "1" : "0";
  return report;
}

std::array<Text, 4> TelemetryDefinitions(const Text& callsign, int minutes) {
  Text head = ":";
  // Blanks fill the callsign to the addressee's width, three of them after a callsign of six. A
  // longer one is not cut here; SendDefinitions turns it away beforehand.
  head += callsign;
  while (head.Length() < 1 + AddresseeWidth) head += " ";
  head += ":";
  Text equations = head + "EQNS.";
  for (int channel = 0; channel < AnalogChannelCount; ++channel) {
    // value = a * v^2 + b * v + c, with b the step of the channel
    if (channel > 0) equations += ",";
    // The step must come from the same minutes as in TelemetryValuesOf, or the receiver scales
    // wrongly: at 30 minutes "0,6,0" turns 180 back into 1080.
    equations += Text("0,") + IntToText(channel == 0 ? GoodFramesStep(minutes) : 1) + ",0";
  }
  const Text title = Copy(Text("meteobcn ") + ProgramVersion, 1, TitleMost);
  // Each bit's sense: a 1 means its label.
  return {Joined(head + "PARM.", false), Joined(head + "UNIT.", true), equations, head + "BITS.11111111," + title};
}

std::int16_t LastTelemetrySequence() { return LastSequence; }

// The first report right after the first beacon, or an interval after the start when none has
// gone by then: a station silent from the start is what the telemetry is for.
void TelemetryStep() {
  if (Minutes == 0) return;
  const std::uint32_t now = TimerTicks();
  const std::uint32_t interval = TicksInSeconds(static_cast<std::uint32_t>(Minutes) * SecondsPerMinute);
  // Once a report has gone, only the time since it counts and beacons no longer matter.
  if (Reported ? now - ReportTicks < interval : !AnyBeaconSent() && now < interval) return;
  // Comes before the definitions because SendDefinitions reads MyCall, which the TNC set-up fills.
  RenewTncSetUp();
  if (!Defined || now - DefinedTicks >= TicksInSeconds(TelemetryDefinitionsSeconds)) SendDefinitions();
  SendReport();
  // After SendReport, so that the record carries the number just sent.
  HandHealth();
}

void ResetTelemetryState() {
  NextSequence = FirstSequence;
  LastSequence = -1;
  Reported = Defined = false;
  ReportTicks = DefinedTicks = 0;
  LastReported = HealthRecord{};
}

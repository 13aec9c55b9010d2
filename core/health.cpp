/*
 * Collects figures from several modules and from the host into one health record and hands it on
 * when it is due. HealthStep decides when, and HandHealth builds the record and notes what it
 * handed. A record handed directly through HandHealth therefore restarts the wait too.
 * CurrentHealth leaves that schedule alone, so the telemetry can read the figures without delaying
 * a record.
 */
#include "core/health.h"

#include "core/handoff.h"
#include "core/shared.h"
#include "core/telemetry.h"
#include "platform/dos/clock.h"
#include "platform/dos/ticks.h"
#include "station/frames.h"
#include "station/groups.h"

namespace {

constexpr std::uint32_t SecondsPerMinute = 60;

HostHealthReader Reader = nullptr;
std::uint64_t AirLinesLost = 0;
UtcMs LastBeaconMs = 0;
bool BeaconSent = false;
// What the last health record said, and when it went.
bool Handed = false;
bool HandedSending = false;
std::uint32_t HandedTicks = 0;

std::uint64_t Sum(const StationHealth& health, std::uint64_t GroupCounts::*count) {
  std::uint64_t sum = 0;
  for (const GroupCounts& group : health.groups) sum += group.*count;
  return sum;
}

}  // namespace

void SetHostHealthReader(HostHealthReader reader) { Reader = reader; }

bool StationSending() { return CompleteSetSeen() && TicksSinceCompleteSet() <= TicksInSeconds(StationSendingSeconds); }

HealthRecord CurrentHealth() {
  HealthRecord health;
  health.at_ms = UtcMilliseconds();
  health.station_sending = StationSending();
  // Whole minutes, rounded down: 119 seconds give 1.
  health.minutes_since_set = static_cast<std::int32_t>(SecondsInTicks(TicksSinceCompleteSet()) / SecondsPerMinute);
  health.frames_good = Sum(FrameHealth, &GroupCounts::good_frames);
  health.frames_bad = Sum(FrameHealth, &GroupCounts::bad_frames);
  health.on_batteries = OnBatteries();
  health.low_battery = LowBattery();
  health.beacon_minutes = BeaconMinutes;
  health.last_beacon_ms = LastBeaconMs;
  if (Reader != nullptr) Reader(TncPort, health.host);
  // Must follow the reader's call, which fills health.host: the total joins the lines NoteAirLine
  // counted as lost with the host's own lost packets.
  health.beacons_lost = AirLinesLost + health.host.packets_lost;
  health.telemetry_sequence = LastTelemetrySequence();
  return health;
}

void NoteAirLine(bool lost) {
  if (lost) ++AirLinesLost;
}

void NoteBeacon() {
  BeaconSent = true;
  LastBeaconMs = UtcMilliseconds();
}

bool AnyBeaconSent() { return BeaconSent; }

void HandHealth() {
  if (!RecordsTaken()) return;
  const HealthRecord health = CurrentHealth();
  Handed = true;
  HandedSending = health.station_sending;
  HandedTicks = TimerTicks();
  HandRecord(health);
}

void HealthStep() {
  if (!RecordsTaken()) return;
  // Until Handed is set, the two values beside it mean nothing, so the first step with a taker
  // hands a record at once.
  if (Handed && StationSending() == HandedSending && TimerTicks() - HandedTicks < TicksInSeconds(HealthEverySeconds)) {
    return;
  }
  HandHealth();
}

void ResetHealthState() {
  AirLinesLost = 0;
  LastBeaconMs = 0;
  BeaconSent = false;
  Handed = HandedSending = false;
  HandedTicks = 0;
}

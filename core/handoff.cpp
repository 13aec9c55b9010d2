/*
 * Builds records from the program's shared state and passes each to the one registered taker;
 * without a taker, the calls do nothing. Identity is handed again only after the callsign changes
 * or the memory of it is reset, while beacons and minutes go out on each call.
 */
#include "core/handoff.h"

#include "config/configuration.h"
#include "core/shared.h"
#include "platform/dos/clock.h"
#include "records/version.h"
#include "station/frames.h"
#include "trend/history.h"

namespace {

RecordTaker Taker = nullptr;
// What the last identity record said, so that an unchanged set-up hands none.
Text HandedCallsign;
bool HandedAny = false;

void Hand(const Record& record) {
  if (Taker != nullptr) Taker(record);
}

}  // namespace

void SetRecordTaker(RecordTaker taker) {
  Taker = taker;
  // A new taker has been told nothing, so the next HandIdentity must hand a record even for an
  // unchanged callsign.
  HandedAny = false;
}

void HandIdentity() {
  if (Taker == nullptr || (HandedAny && MyCall == HandedCallsign)) return;
  IdentityRecord identity;
  identity.has_callsign = !(MyCall == NoCallDetected);
  if (identity.has_callsign) identity.callsign = MyCall;
  identity.header = BeaconHeader;
  identity.comment = BeaconComment;
  identity.version = ProgramVersion;
  identity.at_ms = UtcMilliseconds();
  // Noted before the hand-over, so a taker calling HandIdentity again stops at the check above.
  HandedCallsign = MyCall;
  HandedAny = true;
  Hand(identity);
}

void HandRecord(const Record& record) { Hand(record); }

bool RecordsTaken() { return Taker != nullptr; }

void HandBeacon(const Text& line) {
  if (Taker == nullptr) return;
  Hand(BeaconRecord{UtcMilliseconds(), line});
}

void HandMinute() {
  if (Taker == nullptr) return;
  MinuteRecord minute;
  minute.at_ms = UtcMilliseconds();
  minute.rain_last_hour_hundredths_in = RainLastHour;
  // A gap of 5 gives a span of 55 minutes, as in the beacon's log entry.
  minute.rain_hour_span_min = static_cast<std::int16_t>(60 - HourRefGap);
  minute.press_change_hour_mb = PressChangeHour;
  minute.press_change_mb = PressChange;
  minute.press_window_span_min = static_cast<std::int16_t>(PressWindow - WindowRefGap);
  minute.alert_state = AlertState;
  minute.beacon_minutes = BeaconMinutes;
  minute.minutes_since_beacon = MinutesSinceBeacon;
  minute.station = FrameHealth;
  Hand(minute);
}

// The taker stays registered.
void ResetHandoffState() {
  HandedCallsign = Text();
  HandedAny = false;
}

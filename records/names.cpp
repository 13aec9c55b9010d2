/*
 * Turns record enums and times into text, keeping no state between calls; the enum names are
 * string literals, so the returned views never dangle.
 */
#include "records/names.h"

#include <cstdio>

std::string_view ReadingStateName(ReadingState state) {
  switch (state) {
    case ReadingState::Value:
      return "value";
    case ReadingState::SensorMissing:
      return "sensor_missing";
    case ReadingState::OutOfRange:
      return "out_of_range";
  }
  // Reached only by a state that no case names, which then reads as an ordinary value.
  return "value";
}

std::string_view StatusKindName(StatusKind kind) { return kind == StatusKind::Link ? "link" : "notice"; }

std::string_view StatusStateName(StatusState state) {
  switch (state) {
    case StatusState::Connecting:
      return "connecting";
    case StatusState::Up:
      return "up";
    case StatusState::Down:
      return "down";
    case StatusState::Raised:
      return "raised";
    case StatusState::Cleared:
      return "cleared";
  }
  return "down";
}

std::string_view BeaconPathKindName(BeaconPathKind kind) { return kind == BeaconPathKind::Tnc ? "tnc" : "aprs_is"; }

std::string RainBaselineTime(const ObservationRecord& record) {
  char text[16];
  // The remainders leave at most two digits each: 7 and 5 give "07:05", and 107 would print as 07.
  std::snprintf(text, sizeof text, "%02d:%02d", record.rain_baseline_hour % 100, record.rain_baseline_minute % 100);
  return text;
}

std::optional<std::string> StationTimeText(const StationTime& time) {
  // A month or day of 0 yields nullopt; fields within these ranges make 11 characters, which fit
  // the buffer.
  if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || time.hour > 23 || time.minute > 59) {
    return std::nullopt;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d", time.month, time.day, time.hour, time.minute);
  return text;
}

// The names of the records' states as the outputs write them ("sensor_missing", "up", "notice"),
// and the texts of their times: one set for the JSON, the archive and the broker alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/records.h"

std::string_view ReadingStateName(ReadingState state);
std::string_view StatusKindName(StatusKind kind);
std::string_view StatusStateName(StatusState state);
std::string_view BeaconPathKindName(BeaconPathKind kind);
// The PC's clock at the rain baseline, "HH:MM".
std::string RainBaselineTime(const ObservationRecord& record);
// A station's time as "MM-DD HH:MM"; none when the station gives no such date or time.
std::optional<std::string> StationTimeText(const StationTime& time);

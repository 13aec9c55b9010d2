// The names of the records' states as the outputs write them ("sensor_missing", "up", "notice"):
// one set for the JSON, the archive and the broker alike.
#pragma once

#include <string_view>

#include "records/records.h"

std::string_view ReadingStateName(ReadingState state);
std::string_view StatusKindName(StatusKind kind);
std::string_view StatusStateName(StatusState state);

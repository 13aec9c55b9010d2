// The station's health as the archive holds it, for the now page's panel: whether the station is
// sending (a complete set within StationSendingSeconds of now), the minutes since its newest set,
// and the frames of the last hour, good and with a bad checksum, from the counts of the minute
// rows. The page takes the links, the lasting notices, the power and the last beacon from the rest
// of the now JSON.
#pragma once

#include <sqlite3.h>

#include <string>

#include "records/records.h"

// A JSON member, without braces: "health":{...}
std::string HealthJson(sqlite3* db, UtcMs now_ms);

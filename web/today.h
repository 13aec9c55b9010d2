// What the now page shows beside the newest observation, from the roll-ups: today's highs and lows
// with their times (the local day of now), the rain of the last hour, today, yesterday, this month
// and this year, the pressure's change over the last 3 hours, and the station's position.
#pragma once

#include <sqlite3.h>

#include <string>

#include "records/records.h"
#include "web/queries.h"

// JSON members, without braces: "today":{...},"rain":{...},"pressure_change_3h":...,"position":...
std::string TodayJson(sqlite3* db, UtcMs now_ms, UtcMs newest_ms, Language language);

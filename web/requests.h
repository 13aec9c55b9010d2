// The query parameters of the page, checked: each parser gives "" when the value is good, and
// otherwise the message of the 400 (with the value quoted safely).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/queries.h"
#include "web/summaries.h"

std::string ParseSpan(const std::string& text, const Span*& span);
// Pixel columns of a plot, 50 to 4000.
std::string ParseColumns(const std::string& text, int& columns);
// Observation columns, comma-separated; empty: all of them.
std::string ParseReadings(const std::string& text, std::vector<std::string>& readings);
// Milliseconds since 1970 UTC, or YYYY-MM-DD, or YYYY-MM-DDTHH:MM[:SS][Z] (UTC).
std::string ParseTime(std::string_view name, const std::string& text, UtcMs& at);
// The wall clock, in milliseconds since 1970 UTC, read with this build's 64-bit time_t: the C++
// runtime's system_clock reads it with a 32-bit one on Debian 12's armhf, wrong after 2038.
UtcMs NowMs();
std::string ParseLanguage(const std::string& text, Language& language);
// "metric" (or nothing) or "us".
std::string ParseUnits(const std::string& text, Units& units);
// A summary's year (1970 to 9999) and month ("01" to "12"; "": the year's).
std::string ParsePeriod(const std::string& year_text, const std::string& month_text, int& year, int& month);
// A value from outside for a message: printable ASCII as it is, other bytes as \xNN, at most 60.
std::string Quoted(std::string_view outside);

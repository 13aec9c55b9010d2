/*
 * Checks the text of a request's parameters and converts it. Digits or a shape comparison first
 * establishes which characters are there, and Number then converts without checks of its own, so
 * that order must stay. Values go out through references, some of them before the last check is
 * made, so a caller may use them only after an empty message. A refusal passes the outside text
 * through Quoted on its way into the message.
 */
#include "web/requests.h"

#include <cstdio>
#include <ctime>

#include "records/readings.h"

namespace {

constexpr int FewestColumns = 50;
constexpr int MostColumns = 4000;
// Counted in bytes of the input: an escaped byte takes four characters, so the quoted text can
// come out longer.
constexpr std::size_t MostQuoted = 60;

bool Digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The range must lie inside text and hold digits, as nothing is checked here. Callers pass at most
// four, so the value stays below 10000.
int Number(std::string_view text, std::size_t at, std::size_t length) {
  int value = 0;
  for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// "YYYY-MM-DD" with an optional "THH:MM[:SS][Z]": the shape, then the ranges.
bool CalendarTime(std::string_view text, UtcMs& at) {
  const std::string_view shape_date = "dddd-dd-dd";
  const std::string_view shape_time = "Tdd:dd";
  std::string_view rest = text;
  if (!rest.empty() && rest.back() == 'Z') rest.remove_suffix(1);
  const std::size_t lengths[] = {10, 16, 19};
  bool fits = false;
  for (const std::size_t length : lengths) fits = fits || rest.size() == length;
  if (!fits) return false;
  // A shorter text is compared with the start of the full shape, dddd-dd-ddTdd:dd:dd, which is why
  // the accepted lengths are 10, 16 and 19.
  const std::string shape = std::string(shape_date) + std::string(shape_time) + ":dd";
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (shape[i] == 'd' ? rest[i] < '0' || rest[i] > '9' : rest[i] != shape[i]) return false;
  }
  tm broken{};
  broken.tm_year = Number(rest, 0, 4) - 1900;
  broken.tm_mon = Number(rest, 5, 2) - 1;
  broken.tm_mday = Number(rest, 8, 2);
  broken.tm_hour = rest.size() > 10 ? Number(rest, 11, 2) : 0;
  broken.tm_min = rest.size() > 10 ? Number(rest, 14, 2) : 0;
  broken.tm_sec = rest.size() > 16 ? Number(rest, 17, 2) : 0;
  // timegm would turn 12:60 into 13:00 of the same day, which the comparison of days below cannot
  // notice.
  if (broken.tm_mon > 11 || broken.tm_mday < 1 || broken.tm_mday > 31 || broken.tm_hour > 23 || broken.tm_min > 59 ||
      broken.tm_sec > 59) {
    return false;
  }
  const int day = broken.tm_mday;
  const time_t seconds = timegm(&broken);
  if (broken.tm_mday != day) return false;  // 31 April became 1 May
  at = static_cast<UtcMs>(seconds) * 1000;
  return true;
}

}  // namespace

std::string Quoted(std::string_view outside) {
  std::string out = "\"";
  for (std::size_t i = 0; i < outside.size() && i < MostQuoted; ++i) {
    const auto c = static_cast<unsigned char>(outside[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return out + (outside.size() > MostQuoted ? "...\"" : "\"");
}

std::string ParseSpan(const std::string& text, const Span*& span) {
  for (const Span& candidate : Spans) {
    if (candidate.name == text) {
      // Points into the constant Spans table, so the pointer stays good for the program's life.
      span = &candidate;
      return "";
    }
  }
  // The names are written out by hand: a change to Spans has to be made here too.
  return "span " + Quoted(text) + " is not one of 24h, 7d, 30d, year";
}

std::string ParseColumns(const std::string& text, int& columns) {
  // Four digits bound the number before it is converted: 0720 is taken as 720, while 9999 is
  // converted, left in columns and refused.
  if (Digits(text) && text.size() <= 4) {
    columns = Number(text, 0, text.size());
    if (columns >= FewestColumns && columns <= MostColumns) return "";
  }
  return "width " + Quoted(text) + " is not a whole number from " + std::to_string(FewestColumns) + " to " +
         std::to_string(MostColumns);
}

std::string ParseReadings(const std::string& text, std::vector<std::string>& readings) {
  readings.clear();
  if (text.empty()) {
    for (const ObservationReading& row : ObservationReadings) {
      if (row.reading != nullptr) readings.emplace_back(row.name);
    }
    return "";
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    // Without a further comma the end is the text's size, so start passes it and the loop stops. A
    // trailing comma leaves start equal to the size, and the empty name after it is refused.
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string name = text.substr(start, end - start);
    bool known = false;
    for (const ObservationReading& row : ObservationReadings)
      known = known || (row.reading != nullptr && row.name == name);
    if (!known) return "reading " + Quoted(name) + " is not a column of the observations (see docs/archive.md)";
    readings.push_back(name);
    start = end + 1;
  }
  return "";
}

std::string ParseTime(std::string_view name, const std::string& text, UtcMs& at) {
  // Plain digits are tried first, so 2024 means 2024 milliseconds after 1970 and not a year.
  // Fifteen digits fit the 64-bit result of stoll.
  if (Digits(text) && text.size() <= 15) {
    at = std::stoll(text);
    return "";
  }
  if (CalendarTime(text, at)) return "";
  return std::string(name) + " " + Quoted(text) +
         " is not a time: expected YYYY-MM-DD, YYYY-MM-DDTHH:MM[:SS]Z (UTC) or milliseconds since 1970";
}

std::string ParseLanguage(const std::string& text, Language& language) {
  if (text.empty() || text == "en") {
    language = Language::English;
    return "";
  }
  if (text == "it") {
    language = Language::Italian;
    return "";
  }
  return "lang " + Quoted(text) + " is not en or it";
}

std::string ParseUnits(const std::string& text, Units& units) {
  if (text.empty() || text == "metric") {
    units = Units::Metric;
    return "";
  }
  if (text == "us") {
    units = Units::Us;
    return "";
  }
  return "units " + Quoted(text) + " is not metric or us";
}

std::string ParsePeriod(const std::string& year_text, const std::string& month_text, int& year, int& month) {
  if (Digits(year_text) && year_text.size() == 4 &&
      (month_text.empty() || (Digits(month_text) && month_text.size() == 2))) {
    year = Number(year_text, 0, 4);
    // Month 0 stands for the whole year: 2024 alone gives 2024 and 0, while 2024-00 is refused
    // below.
    month = month_text.empty() ? 0 : Number(month_text, 0, 2);
    if (year >= 1970 && month <= 12 && (month_text.empty() || month >= 1)) return "";
  }
  return "summary " + Quoted(year_text + (month_text.empty() ? "" : "-" + month_text)) +
         " is not a year YYYY (1970 or later) or a month YYYY-MM";
}

UtcMs NowMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<UtcMs>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

/*
 * Builds climate summaries from the archive and writes them as plain text or as an HTML table.
 * SummaryOf folds hour rows into one bucket per local day; for a year it folds those days again
 * into months, and in both cases once more into the closing row. The extremes are then looked up
 * again for their exact minute. The figures stay in the archive's units in Summary, and the two
 * writers convert them through Shown while printing. Both writers walk the same column tables,
 * whose cells are plain functions, so a column added to a table appears in both reports.
 */
#include "web/summaries.h"

#include <cmath>
#include <cstdio>

#include "archive/archive_schema.h"
#include "archive/sqlite_db.h"
#include "common/units.h"
#include "web/calendar.h"
#include "web/rollup_rows.h"

namespace {

// RowOf indexes a bucket's readings with these without a check, so each name has to be one that
// RolledIndex knows. ExtremesToTheMinute repeats the temperature and gust names as text, and they
// must go on naming the same readings.
const std::size_t Temp = RolledIndex("outdoor_temp_c");
const std::size_t Wind = RolledIndex("wind_speed_mps");
const std::size_t Gust = RolledIndex("gust_speed_mps");

constexpr const char* MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Without samples there is no extreme, and the bucket's initial max is not passed off as a
// measurement. The time is still that of the hour row; ExtremesToTheMinute replaces it later.
std::optional<Extreme> HighOf(const Folded& reading) {
  if (reading.n == 0) return std::nullopt;
  return Extreme{reading.max, reading.max_at, std::nullopt};
}
std::optional<Extreme> LowOf(const Folded& reading) {
  if (reading.n == 0) return std::nullopt;
  return Extreme{reading.min, reading.min_at, std::nullopt};
}

// What one bucket of hour rows (a day, a month, or all of them) says.
SummaryRow RowOf(const RollupRow& bucket, bool filled, int number) {
  SummaryRow row;
  row.number = number;
  // At least one temperature, wind or gust sample is needed; rain alone does not set any. The Rain
  // cell relies on this flag, because rain_mm is a plain number that cannot say it is missing.
  row.any = filled && bucket.readings[Temp].n + bucket.readings[Wind].n + bucket.readings[Gust].n > 0;
  row.mean_temp_c = bucket.readings[Temp].Mean();
  row.high_temp = HighOf(bucket.readings[Temp]);
  row.low_temp = LowOf(bucket.readings[Temp]);
  row.rain_mm = bucket.rain_mm;
  row.mean_wind_mps = bucket.readings[Wind].Mean();
  row.high_wind = HighOf(bucket.readings[Gust]);
  row.dominant_deg = Folding::MeanDirection(bucket);
  return row;
}

// Each at_ms goes in as the time of an hour row and is overwritten with the minute found for it,
// so this runs once per row, after RowOf. Only the gust asks for a direction, which is written
// through the pointer into the same Extreme.
void ExtremesToTheMinute(sqlite3* db, SummaryRow& row) {
  if (row.high_temp) row.high_temp->at_ms = ExtremeMinute(db, "outdoor_temp_c", true, row.high_temp->at_ms);
  if (row.low_temp) row.low_temp->at_ms = ExtremeMinute(db, "outdoor_temp_c", false, row.low_temp->at_ms);
  if (row.high_wind) {
    row.high_wind->at_ms =
        ExtremeMinute(db, "gust_speed_mps", true, row.high_wind->at_ms, &row.high_wind->direction_deg);
  }
}

// The buckets [from, to) folded into one.
RollupRow Together(const Folding& days, std::size_t from, std::size_t to) {
  RollupRow all;
  for (std::size_t i = from; i < to; ++i) {
    // Only filled buckets are folded, so the initial values of an empty day stay out of the
    // result.
    if (days.Filled()[i]) FoldInto(all, days.Buckets()[i]);
  }
  return all;
}

// The means of the days' highs and lows, the wettest day, over [from, to) of a day folding.
void DaysOfMonth(const Folding& days, std::size_t from, std::size_t to, SummaryRow& month) {
  double highs = 0, lows = 0;
  int counted = 0;
  for (std::size_t i = from; i < to; ++i) {
    const RollupRow& day = days.Buckets()[i];
    // Days without a temperature stay out of the divisor too. Highs of 10 and 14 with lows of 2
    // and 4 give a mean high of 12 and a mean low of 3.
    if (!days.Filled()[i] || day.readings[Temp].n == 0) continue;
    highs += day.readings[Temp].max;
    lows += day.readings[Temp].min;
    ++counted;
    // The strict comparison keeps the earlier of two days with equal rain.
    if (!month.wettest_day || day.rain_mm > month.wettest_day->value) {
      month.wettest_day = Extreme{day.rain_mm, days.BucketStart(i), std::nullopt};
    }
  }
  // With no day counted the means stay empty, which prints as N/A, and nothing is divided by zero.
  if (counted > 0) {
    month.mean_high_c = highs / counted;
    month.mean_low_c = lows / counted;
  }
}

}  // namespace

Summary SummaryOf(sqlite3* db, int year, int month) {
  Summary summary;
  summary.year = year;
  summary.month = month;
  const UtcMs first = LocalMidnight(year, month == 0 ? 1 : month, 1);
  // December asks for month 13 of the same year, here and in the loop below, so LocalMidnight has
  // to carry it into the next January.
  const UtcMs end = month == 0 ? LocalMidnight(year + 1, 1, 1) : LocalMidnight(year, month + 1, 1);
  // Local days of 23 or 25 hours keep the span from being a whole number of days, so half a day is
  // added before the division. A 31-day month that loses an hour lasts 743 hours: 743 / 24 would
  // be cut to 30, while (743 + 12) / 24 gives 31.
  Folding days(LocalDayStarts(first, static_cast<int>((end - first + DayMs / 2) / DayMs)));
  ReadRollups(db, RollupLevels[1], days.From(), days.To(), [&days](const RollupRow& row) { days.Add(row); });
  const std::vector<RollupRow>& buckets = days.Buckets();
  if (month != 0) {
    for (std::size_t i = 0; i < buckets.size(); ++i) {
      // Bucket i is day i + 1, because the folding starts at the first of the month. A day without
      // rows still gets its row, with any false, so the numbering has no gaps.
      summary.rows.push_back(RowOf(buckets[i], days.Filled()[i], static_cast<int>(i) + 1));
      ExtremesToTheMinute(db, summary.rows.back());
    }
  } else {
    for (int m = 1; m <= 12; ++m) {
      // Turns the month's start into an index into the day buckets, with the same rounding. In a
      // year of 365 days April starts at bucket 90, and stays there when a lost hour makes the
      // span 2159 hours: (2159 + 12) / 24 is 90.
      const auto from = static_cast<std::size_t>((LocalMidnight(year, m, 1) - first + DayMs / 2) / DayMs);
      const auto to = static_cast<std::size_t>((LocalMidnight(year, m + 1, 1) - first + DayMs / 2) / DayMs);
      // Together has already left out the empty days, so filled is passed as true and any rests on
      // the sample counts alone.
      SummaryRow row = RowOf(Together(days, from, to), true, m);
      DaysOfMonth(days, from, to, row);
      ExtremesToTheMinute(db, row);
      summary.rows.push_back(row);
    }
  }
  // Folded from the day buckets, whose extremes still carry hour times, so this row needs its own
  // pass to the minute. A year's mean high is therefore the mean of its daily highs, not of the
  // twelve monthly figures.
  summary.all = RowOf(Together(days, 0, buckets.size()), true, 0);
  DaysOfMonth(days, 0, buckets.size(), summary.all);
  ExtremesToTheMinute(db, summary.all);
  return summary;
}

SummaryList SummaryMonths(sqlite3* db) {
  SummaryList list;
  const long long first = QueryInteger(db, "SELECT min(start_ms) FROM rollup_hour", -1);
  const long long last = QueryInteger(db, "SELECT max(start_ms) FROM rollup_hour", -1);
  // -1 is the fallback handed to QueryInteger; a negative result for either end gives an empty
  // list.
  if (first < 0 || last < 0) return list;
  const LocalTime from = LocalTimeOf(first);
  const LocalTime to = LocalTimeOf(last);
  char text[16];
  for (int y = to.year; y >= from.year; --y) {
    std::snprintf(text, sizeof text, "%04d", y);
    list.years.emplace_back(text);
    // The last year begins at its last month and the first year stops at its first. Rows from
    // November 2024 to February 2026 give 2026-02, 2026-01, the twelve months of 2025, then
    // 2024-12 and 2024-11. A month inside the range is listed even if it has no rows.
    for (int m = y == to.year ? to.month : 12; m >= (y == from.year ? from.month : 1); --m) {
      std::snprintf(text, sizeof text, "%04d-%02d", y, m);
      list.months.emplace_back(text);
    }
  }
  return list;
}

namespace {

// The figures in the units asked for: the screen's (°C, mm, km/h) or the US ones (°F, in, mph).
struct Shown {
  Units units;
  const char* temp_unit() const { return units == Units::Us ? "F" : "C"; }
  const char* rain_unit() const { return units == Units::Us ? "in" : "mm"; }
  const char* wind_unit() const { return units == Units::Us ? "mph" : "km/h"; }
  double Temp(double c) const { return units == Units::Us ? Convert(c, CelsiusToFahrenheit) : c; }
  double Rain(double mm) const { return units == Units::Us ? Convert(mm, MmToInches) : mm; }
  // Wind is converted in both cases, since the archive keeps m/s and neither report prints it;
  // temperature and rain are already metric and pass unchanged.
  double Wind(double mps) const { return Convert(mps, units == Units::Us ? MpsToMph : MpsToKmh); }
  // An inch is 25.4 mm, so one decimal would print rain in steps of about 2.5 mm; the second
  // brings the step down to about 0.25 mm.
  int rain_decimals() const { return units == Units::Us ? 2 : 1; }
};

// Where a row stands, for how its times are written.
enum class RowKind { Day, Month, WholeMonth, WholeYear };

std::string Fixed(std::optional<double> value, int decimals) {
  if (!value) return "N/A";
  char text[32];
  // Adding 0.0 turns an exact minus zero into plain zero, which would otherwise print with its
  // sign.
  std::snprintf(text, sizeof text, "%.*f", decimals, *value + 0.0);
  return text;
}

// Writes only what the row does not already say. An extreme on 14 July at 15:05 is "15:05" in a
// day's row, "14" in the month's closing row, "14 15:05" in July's row of a year and "Jul 14" in
// the year's closing row.
std::string When(const std::optional<Extreme>& extreme, RowKind kind) {
  if (!extreme) return "N/A";
  const LocalTime t = LocalTimeOf(extreme->at_ms);
  char text[32];
  switch (kind) {
    case RowKind::Day:
      std::snprintf(text, sizeof text, "%02d:%02d", t.hour, t.minute);
      break;
    case RowKind::WholeMonth:
      std::snprintf(text, sizeof text, "%02d", t.day);
      break;
    case RowKind::Month:
      std::snprintf(text, sizeof text, "%02d %02d:%02d", t.day, t.hour, t.minute);
      break;
    case RowKind::WholeYear:
      std::snprintf(text, sizeof text, "%s %02d", MonthNames[t.month - 1], t.day);
      break;
  }
  return text;
}

std::string Degrees(std::optional<double> degrees) {
  if (!degrees) return "N/A";
  char text[8];
  // The remainder is taken after rounding: 359.6 rounds to 360 and is written 000.
  std::snprintf(text, sizeof text, "%03d", static_cast<int>(std::lround(*degrees)) % 360);
  return text;
}

std::optional<double> Value(const std::optional<Extreme>& extreme) {
  return extreme ? std::optional<double>(extreme->value) : std::nullopt;
}
// The template parameter hides the function Convert of the units inside In; what gets called is
// the lambda the cell passes. An empty value skips it and reaches Fixed still empty.
template <class Convert>
std::optional<double> In(std::optional<double> value, Convert convert) {
  return value ? std::optional<double>(convert(*value)) : std::nullopt;
}

using Cell = std::string (*)(const SummaryRow& row, const Shown& shown, RowKind kind);

// The tables below fill these fields by position. width is a minimum for the plain text only: a
// longer figure is not cut but shifts the rest of its line, and the HTML table ignores it.
struct Column {
  const char* text;  // the plain report's heading
  const char* english;
  const char* italian;
  int width;
  Cell cell;
};

// Closing rows have no number and get an empty text. SummaryText also calls this directly for rows
// without data, so it must not depend on any.
std::string Number(const SummaryRow& row, const Shown&, RowKind kind) {
  char text[8];
  if (kind == RowKind::Day) {
    std::snprintf(text, sizeof text, "%02d", row.number);
  } else if (kind == RowKind::Month) {
    std::snprintf(text, sizeof text, "%s", MonthNames[row.number - 1]);
  } else {
    return "";
  }
  return text;
}
std::string MeanTemp(const SummaryRow& r, const Shown& s, RowKind) {
  return Fixed(In(r.mean_temp_c, [&s](double v) { return s.Temp(v); }), 1);
}
std::string MeanHigh(const SummaryRow& r, const Shown& s, RowKind) {
  return Fixed(In(r.mean_high_c, [&s](double v) { return s.Temp(v); }), 1);
}
std::string MeanLow(const SummaryRow& r, const Shown& s, RowKind) {
  return Fixed(In(r.mean_low_c, [&s](double v) { return s.Temp(v); }), 1);
}
std::string HighTemp(const SummaryRow& r, const Shown& s, RowKind) {
  return Fixed(In(Value(r.high_temp), [&s](double v) { return s.Temp(v); }), 1);
}
std::string HighTempAt(const SummaryRow& r, const Shown&, RowKind kind) { return When(r.high_temp, kind); }
std::string LowTemp(const SummaryRow& r, const Shown& s, RowKind) {
  return Fixed(In(Value(r.low_temp), [&s](double v) { return s.Temp(v); }), 1);
}
std::string LowTempAt(const SummaryRow& r, const Shown&, RowKind kind) { return When(r.low_temp, kind); }
std::string Rain(const SummaryRow& r, const Shown& s, RowKind) {
  return r.any ? Fixed(s.Rain(r.rain_mm), s.rain_decimals()) : "N/A";
}
std::string WettestDay(const SummaryRow& r, const Shown& s, RowKind) {
  return Fixed(In(Value(r.wettest_day), [&s](double v) { return s.Rain(v); }), s.rain_decimals());
}
// at_ms is the start of the day here, so no time of day is written; When would add "00:00" in a
// month's row.
std::string WettestDayAt(const SummaryRow& r, const Shown&, RowKind kind) {
  if (!r.wettest_day) return "N/A";
  const LocalTime t = LocalTimeOf(r.wettest_day->at_ms);
  char text[16];
  if (kind == RowKind::WholeYear) {
    std::snprintf(text, sizeof text, "%s %02d", MonthNames[t.month - 1], t.day);
  } else {
    std::snprintf(text, sizeof text, "%02d", t.day);
  }
  return text;
}
std::string MeanWind(const SummaryRow& r, const Shown& s, RowKind) {
  return Fixed(In(r.mean_wind_mps, [&s](double v) { return s.Wind(v); }), 1);
}
std::string HighWind(const SummaryRow& r, const Shown& s, RowKind) {
  return Fixed(In(Value(r.high_wind), [&s](double v) { return s.Wind(v); }), 1);
}
std::string HighWindAt(const SummaryRow& r, const Shown&, RowKind kind) { return When(r.high_wind, kind); }
std::string HighWindFrom(const SummaryRow& r, const Shown&, RowKind) {
  // Either the gust or just its direction can be missing, and both cases print N/A.
  return Degrees(r.high_wind ? r.high_wind->direction_deg : std::nullopt);
}
std::string Dominant(const SummaryRow& r, const Shown&, RowKind) { return Degrees(r.dominant_deg); }

const std::vector<Column>& MonthColumns() {
  // Built on the first call and shared by later ones. Headings such as TIME repeat and refer to
  // the figure before them, so the order carries meaning.
  static const std::vector<Column> columns{
      {"DAY", "Day", "Giorno", 3, Number},
      {"MEAN", "Mean", "Media", 6, MeanTemp},
      {"HIGH", "High", "Max", 6, HighTemp},
      {"TIME", "Time", "Ora", 6, HighTempAt},
      {"LOW", "Low", "Min", 6, LowTemp},
      {"TIME", "Time", "Ora", 6, LowTempAt},
      {"RAIN", "Rain", "Pioggia", 7, Rain},
      {"AVG WIND", "Mean wind", "Vento medio", 9, MeanWind},
      {"HIGH", "Highest wind", "Vento max", 6, HighWind},
      {"TIME", "Time", "Ora", 6, HighWindAt},
      {"DIR", "From", "Da", 4, HighWindFrom},
      {"DOM DIR", "Dominant direction", "Direzione dominante", 8, Dominant},
  };
  return columns;
}

const std::vector<Column>& YearColumns() {
  // The dates of temperature and wind are 9 wide for the eight characters of "14 15:05"; the
  // wettest day's needs at most six, as in "Jul 14".
  static const std::vector<Column> columns{
      {"MO", "Month", "Mese", 3, Number},
      {"MEAN MAX", "Mean high", "Media max", 9, MeanHigh},
      {"MEAN MIN", "Mean low", "Media min", 9, MeanLow},
      {"MEAN", "Mean", "Media", 6, MeanTemp},
      {"HIGH", "High", "Max", 6, HighTemp},
      {"DATE", "On", "Il", 9, HighTempAt},
      {"LOW", "Low", "Min", 6, LowTemp},
      {"DATE", "On", "Il", 9, LowTempAt},
      {"RAIN", "Rain", "Pioggia", 7, Rain},
      {"MAX DAY", "Wettest day", "Giorno piu piovoso", 8, WettestDay},
      {"DATE", "On", "Il", 7, WettestDayAt},
      {"AVG WIND", "Mean wind", "Vento medio", 9, MeanWind},
      {"HIGH", "Highest wind", "Vento max", 6, HighWind},
      {"DATE", "On", "Il", 9, HighWindAt},
      {"DIR", "From", "Da", 4, HighWindFrom},
      {"DOM DIR", "Dominant direction", "Direzione dominante", 8, Dominant},
  };
  return columns;
}

std::string Padded(const std::string& text, int width) {
  // The sizes are compared first because the subtraction is unsigned, and a text longer than width
  // would wrap to a huge count. size() counts bytes, so columns line up only for ASCII.
  return std::string(text.size() < static_cast<std::size_t>(width) ? width - text.size() : 0, ' ') + text;
}

std::string Line(const std::vector<Column>& columns, const SummaryRow& row, const Shown& shown, RowKind kind) {
  std::string line;
  for (const Column& column : columns) line += Padded(column.cell(row, shown, kind), column.width) + " ";
  // Drops the space after the last column, as the heading does, so both end at the same place.
  // There must be at least one column, since pop_back needs a non-empty string.
  line.pop_back();
  return line + "\n";
}

}  // namespace

std::string SummaryTitle(const Summary& summary) {
  char text[64];
  if (summary.month == 0) {
    std::snprintf(text, sizeof text, "%04d", summary.year);
  } else {
    std::snprintf(text, sizeof text, "%s %04d", MonthNames[summary.month - 1], summary.year);
  }
  return text;
}

std::string SummaryText(const Summary& summary, Units units, const std::string& name, const std::string& position) {
  const Shown shown{units};
  const bool month = summary.month != 0;
  const std::vector<Column>& columns = month ? MonthColumns() : YearColumns();
  std::string out = std::string(month ? "MONTHLY CLIMATOLOGICAL SUMMARY for " : "CLIMATOLOGICAL SUMMARY for year ") +
                    SummaryTitle(summary) + "\n\n";
  out += "NAME: " + name + "\n";
  if (!position.empty()) out += "POSITION: " + position + "\n";
  out += std::string("TEMPERATURE (") + shown.temp_unit() + "), RAIN (" + shown.rain_unit() + "), WIND SPEED (" +
         shown.wind_unit() + "), TIMES LOCAL\n\n";
  std::string heading;
  for (const Column& column : columns) heading += Padded(column.text, column.width) + " ";
  heading.pop_back();
  const std::string rule(heading.size(), '-');
  out += heading + "\n" + rule + "\n";
  for (const SummaryRow& row : summary.rows) {
    // A row without data is its number alone, with no N/A after it; the closing row is written in
    // full even then.
    out += row.any ? Line(columns, row, shown, month ? RowKind::Day : RowKind::Month)
                   : Padded(Number(row, shown, month ? RowKind::Day : RowKind::Month), columns[0].width) + "\n";
  }
  out += rule + "\n";
  return out + Line(columns, summary.all, shown, month ? RowKind::WholeMonth : RowKind::WholeYear);
}

std::string SummaryTableHtml(const Summary& summary, Units units, bool italian) {
  const Shown shown{units};
  const bool month = summary.month != 0;
  const std::vector<Column>& columns = month ? MonthColumns() : YearColumns();
  // A box of its own that scrolls on a narrow screen, and takes the focus to be scrolled by keys.
  std::string out =
      "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-labelledby=\"summary-title\">"
      "<table class=\"summary\"><thead><tr>";
  for (const Column& column : columns) {
    out += "<th scope=\"col\" class=\"number\">" + std::string(italian ? column.italian : column.english) + "</th>";
  }
  out += "</tr></thead><tbody>";
  const auto cells = [&](const SummaryRow& row, RowKind kind) {
    std::string tr = "<tr>";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      // Blank cells keep their place here, where the text report ends the line early, so each row
      // has as many cells as the heading. The closing row goes through the same test.
      const std::string text = !row.any && i > 0 ? "" : columns[i].cell(row, shown, kind);
      tr += i == 0 ? "<th scope=\"row\" class=\"number\">" + text + "</th>" : "<td class=\"number\">" + text + "</td>";
    }
    return tr + "</tr>";
  };
  for (const SummaryRow& row : summary.rows) out += cells(row, month ? RowKind::Day : RowKind::Month);
  out += "</tbody><tfoot>" + cells(summary.all, month ? RowKind::WholeMonth : RowKind::WholeYear);
  return out + "</tfoot></table></div>";
}

// The monthly and yearly climate summaries station owners know from the NOAA reports: per local
// day of a month, or per month of a year, the mean, high and low temperature with their times, the
// rain, the mean and the highest wind with its time and direction, and the dominant direction (the
// mean of the wind vector). Read from the hour roll-ups, the minute of each extreme from the
// minute roll-ups of its hour.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "records/records.h"

enum class Units { Metric, Us };

// An extreme and when it was.
struct Extreme {
  double value = 0;
  UtcMs at_ms = 0;
  std::optional<double> direction_deg;  // for the wind: the direction of that minute
};

// One local day of a month, one month of a year, or the whole of either; readings in the
// archive's units (°C, mm, m/s).
struct SummaryRow {
  int number = 0;  // the day of the month, or the month of the year
  bool any = false;
  std::optional<double> mean_temp_c;
  std::optional<Extreme> high_temp, low_temp;
  std::optional<double> mean_high_c, mean_low_c;  // of a month: the means of its days' highs and lows
  double rain_mm = 0;
  std::optional<Extreme> wettest_day;  // of a month: the day with the most rain (at_ms its start)
  std::optional<double> mean_wind_mps;
  std::optional<Extreme> high_wind;  // the highest gust
  std::optional<double> dominant_deg;
};

struct Summary {
  int year = 0;
  int month = 0;  // 0: the summary of the year
  std::vector<SummaryRow> rows;
  SummaryRow all;
};

// Of a month (1 to 12) or, with month 0, of a year, of the local calendar.
Summary SummaryOf(sqlite3* db, int year, int month);

// The years ("YYYY") and months ("YYYY-MM") from the archive's first hour row to its last, newest first.
struct SummaryList {
  std::vector<std::string> years, months;
};
SummaryList SummaryMonths(sqlite3* db);

// "Dec 2026", "2026".
std::string SummaryTitle(const Summary& summary);
// The report as plain ASCII text, in fixed-width columns, headed by name and position (ASCII).
std::string SummaryText(const Summary& summary, Units units, const std::string& name, const std::string& position);
// The same figures as an HTML table, its headings in the page's language.
std::string SummaryTableHtml(const Summary& summary, Units units, bool italian);

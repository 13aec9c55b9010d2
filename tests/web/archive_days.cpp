// Writes a simulated archive through the archive's own writer: DAYS days of observations, one every
// STEP seconds, ending now; a beacon every 10 minutes, a minute tick a minute, the identity and the
// links. For the browser test and the bench.
//   archive_days PATH DAYS STEP_S CALLSIGN COMMENT
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

#include "outputs/archive_output.h"

namespace {

// Fills an archive with invented weather whose readings depend only on the time and the
// observation's number, so the same pair gives the same record. Weather takes its daily and yearly
// swings from a sine and a cosine of the time, small jitter from the number, and leaves the rest
// constant. main writes the identity and the link state first, then walks from start to end,
// writing each observation and after it the minute ticks and beacons that have come due. One
// ArchiveOutput and one OutputReports serve the whole run, and the notices are printed once the
// archive is closed.
ObservationRecord Weather(UtcMs at_ms, long long n) {
  const double day = std::sin(2 * std::numbers::pi * static_cast<double>(at_ms % 86'400'000) / 86'400'000);
  const double season = std::cos(2 * std::numbers::pi * static_cast<double>(at_ms % 31'536'000'000) / 31'536'000'000);
  ObservationRecord r;
  r.at_ms = at_ms;
  // Tenths of a degree with one decimal place: the sum runs from -20 to 260, so from -2.0 to 26.0.
  r.outdoor_temp_c = ValueReading(static_cast<int>(std::lround(120 + 60 * day + 80 * season)), 1);
  r.indoor_temp_c = ValueReading(205 + static_cast<int>(n % 7), 1);
  r.outdoor_dew_point_c = ValueReading(static_cast<int>(std::lround(6 + 3 * day + 5 * season)));
  r.indoor_dew_point_c = ValueReading(9);
  r.outdoor_humidity = ValueReading(static_cast<int>(std::lround(70 - 20 * day)));
  r.indoor_humidity = ValueReading(45);
  // 1013.0 hPa give or take 8.0, on a slow wave of about 22 days, since a full turn takes 2 * pi *
  // 3.0e8 ms.
  r.pressure_hpa =
      ValueReading(static_cast<int>(std::lround(10130 + 80 * std::sin(static_cast<double>(at_ms) / 3.0e8))), 1);
  r.wind_speed_mps = ValueReading(static_cast<int>(30 + 25 * (day + 1) + static_cast<double>(n % 11)), 1);
  r.gust_speed_mps = ValueReading(static_cast<int>(60 + 40 * (day + 1) + static_cast<double>(n % 17)), 1);
  // The wind turns one degree every 30 observations, whatever the step, and is back at 0 after
  // 10'800 of them.
  r.wind_direction_deg = ValueReading(static_cast<int>((n / 30) % 360));
  r.wind_chill_c = ValueReading(static_cast<int>(std::lround(10 + 6 * day)));
  const bool raining = (at_ms / 3'600'000) % 37 < 3;
  r.rain_rate_mm_h = ValueReading(raining ? 4 : 0);
  r.rain_total_mm =
      ValueReading(static_cast<int>((at_ms / 3'600'000) / 37 * 3 + (raining ? (at_ms / 3'600'000) % 37 : 0)));
  // The station's own minima and maxima, as a real one gives them: no reading missing.
  r.outdoor_temp_min_c = ValueReading(20 + static_cast<int>(80 * season), 1);
  // The daily swing adds at most 60 tenths to 120 + 80 * season, so the outdoor temperature peaks
  // at this maximum, give or take the rounding.
  r.outdoor_temp_max_c = ValueReading(180 + static_cast<int>(80 * season), 1);
  r.outdoor_humidity_min = ValueReading(50);
  r.outdoor_humidity_max = ValueReading(90);
  r.outdoor_dew_point_min_c = ValueReading(3);
  r.outdoor_dew_point_max_c = ValueReading(9);
  r.wind_max_speed_mps = ValueReading(120, 1);
  r.wind_max_direction_deg = ValueReading(270);
  r.wind_chill_min_c = ValueReading(4);
  r.rain_yesterday_mm = ValueReading(2);
  r.rain_since_baseline_mm = ValueReading(static_cast<int>(at_ms / 3'600'000 % 24));
  // The station's own times of them, by its clock.
  r.outdoor_temp_min_station_time = {12, 5, 6, 12};
  r.outdoor_temp_max_station_time = {12, 4, 14, 40};
  r.wind_max_station_time = {12, 5, 11, 5};
  r.forecast = {2, Text("Nuvoloso")};
  r.trend = {2, Text("stazionaria")};
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("usage: archive_days PATH DAYS STEP_S CALLSIGN COMMENT\n", stderr);
    return 2;
  }
  const long long days = std::atoll(argv[2]);
  const long long step_ms = std::atoll(argv[3]) * 1000;
  // Five seconds before now, so that no record carries a time still to come.
  const UtcMs end =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() -
      5'000;
  const UtcMs start = end - days * 86'400'000;
  ArchiveOutput archive(ArchiveSettings{argv[1], std::nullopt, 2000});
  OutputReports reports;
  IdentityRecord identity;
  identity.at_ms = start;
  identity.has_callsign = true;
  identity.callsign = Text(argv[4]);
  identity.comment = Text(argv[5]);
  identity.header = Text("!4345.00N/01100.00E_");
  identity.version = Text("1.0.0");
  archive.Write(identity, reports);
  archive.Write(StatusRecord{start, StatusKind::Link, StatusState::Up, "COM2", ""}, reports);
  UtcMs next_minute = start;
  long long n = 0;
  for (UtcMs at = start; at <= end; at += step_ms, ++n) {
    archive.Write(Weather(at, n), reports);
    // Catches up on every minute up to this observation: with a step of 300 s the first pass
    // writes one tick and each later pass five, while with a step of 30 s every other pass writes
    // none.
    while (next_minute <= at) {
      MinuteRecord minute;
      minute.at_ms = next_minute;
      minute.beacon_minutes = 10;
      // The station's 36 frames a minute, one with a bad checksum every 10 minutes.
      const auto minutes = static_cast<std::uint64_t>((next_minute - start) / 60'000);
      // The counts run on from start and are not per minute: the tick at minute 25 carries 900
      // good frames and 2 bad ones.
      minute.station.groups[0].good_frames = 36 * minutes;
      minute.station.groups[0].bad_frames = minutes / 10;
      archive.Write(minute, reports);
      if ((next_minute - start) % 600'000 == 0 || next_minute + 60'000 > end) {
        archive.Write(
            BeaconRecord{next_minute, Text("!4345.00N/01100.00E_090/007g012t055r000p000b10132h80 ") + Text(argv[5])},
            reports);
      }
      next_minute += 60'000;
    }
  }
  archive.Close(reports);
  // Taken after Close, which is handed the same reports, so that what it adds is printed too.
  for (const OutputNotice& notice : reports.Take()) std::fprintf(stderr, "%s\n", notice.message.c_str());
  return 0;
}

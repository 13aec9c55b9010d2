/*
 * Checks a simulated weather station from its sending schedule to the port the bytes leave by.
 * Most weather tests go through one helper, which runs a fresh model from a fixed midnight and
 * returns a reading for each minute, so an index into the result is the minute of the run. Damaged
 * frames are judged against the encoder's checksum. The UTC time zone and the ignored SIGPIPE
 * outlast the tests that set them, because both belong to the whole process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>

#include "devices/wm918/encoder.h"
#include "tools/simport/port.h"
#include "tools/wm918sim/cadence.h"
#include "tools/wm918sim/model.h"
#include "tools/wm918sim/noise.h"
#include "tools/wm918sim/options.h"

namespace {

using wm918sim::Group;
using wm918sim::Scenario;
using wm918sim::WeatherModel;

constexpr double Hour = 3600;

// 2026-12-05 00:00:00 UTC; the tests run with TZ=UTC.
std::time_t Midnight() {
  // The 1 replaces a TZ already set, and tzset makes the C library take it up, so station hours
  // match the minutes counted from this midnight.
  setenv("TZ", "UTC", 1);
  tzset();
  return 1796428800;
}

TEST(Cadence, WindEveryFiveSecondsOthersEveryTen) {
  std::map<Group, std::vector<std::uint64_t>> times;
  for (const wm918sim::DueFrame& frame : wm918sim::FramesDue(0, 60'000)) times[frame.group].push_back(frame.at_ms);
  for (const auto& [group, at] : times) {
    const std::uint64_t period = group == Group::Wind ? 5'000 : 10'000;
    // The span leaves out its end, so 60 s hold 12 wind frames and 6 of each other group.
    ASSERT_EQ(at.size(), 60'000 / period);
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], period) << static_cast<int>(group);
  }
  // The loop above passes over a group that never appears, so the number of groups is checked on
  // its own.
  EXPECT_EQ(times.size(), 5u);
}

TEST(Cadence, FramesAreSpreadAndASetIsCompleteWithinOneCycle) {
  const std::vector<wm918sim::DueFrame> cycle = wm918sim::FramesDue(0, wm918sim::CycleMs);
  for (std::size_t i = 1; i < cycle.size(); ++i) EXPECT_GE(cycle[i].at_ms - cycle[i - 1].at_ms, 1'000u);
  // The receiver shows a complete set when a wind group follows the other four.
  std::vector<Group> seen;
  std::uint64_t complete_at = 0;
  for (const wm918sim::DueFrame& frame : cycle) {
    if (std::find(seen.begin(), seen.end(), frame.group) == seen.end()) seen.push_back(frame.group);
    // Wind may itself be the fifth group seen; if another group is, the set waits for the next
    // wind frame.
    if (seen.size() == 5 && frame.group == Group::Wind) {
      complete_at = frame.at_ms;
      break;
    }
  }
  EXPECT_GT(complete_at, 0u);
  EXPECT_LT(complete_at, wm918sim::CycleMs);
}

TEST(Cadence, AnySplitOfTheTimeGivesTheSameFrames) {
  const std::vector<wm918sim::DueFrame> whole = wm918sim::FramesDue(0, 45'000);
  // Steps such as 49 and 7'777 do not divide 45'000, so their last piece is cut short: the sixth
  // piece of 7'777 runs from 38'885 to 45'000. A frame on a border must land in one piece, neither
  // lost nor doubled.
  for (const std::uint64_t step : {1ull, 49ull, 500ull, 1'000ull, 7'777ull, 10'000ull}) {
    std::vector<wm918sim::DueFrame> pieces;
    for (std::uint64_t from = 0; from < 45'000; from += step) {
      for (const auto& frame : wm918sim::FramesDue(from, std::min<std::uint64_t>(from + step, 45'000)))
        pieces.push_back(frame);
    }
    ASSERT_EQ(pieces.size(), whole.size()) << "step " << step;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(pieces[i].at_ms, whole[i].at_ms);
      EXPECT_EQ(pieces[i].group, whole[i].group);
    }
  }
}

// Readings every minute over a span of the run.
std::vector<wm918::Readings> MinuteReadings(Scenario scenario, double hours, std::uint32_t seed = 1) {
  WeatherModel model(scenario, seed, Midnight());
  std::vector<wm918::Readings> run;
  // Both ends are included: one hour gives 61 readings, so back() is exactly one hour after
  // front().
  for (double t = 0; t <= hours * Hour; t += 60) run.push_back(model.At(t));
  return run;
}

TEST(WeatherModel, TemperatureSwingsOverTheDayAndMinMaxFollow) {
  const std::vector<wm918::Readings> day = MinuteReadings(Scenario::Normal, 24);
  const wm918::Readings& three_am = day[3 * 60];
  const wm918::Readings& three_pm = day[15 * 60];
  EXPECT_GE(*three_pm.outdoor_temp - *three_am.outdoor_temp, 80) << "at least 8 C between night and afternoon";
  const wm918::Readings& last = day.back();
  int lowest = 1000, highest = -1000;
  for (const wm918::Readings& r : day) {
    lowest = std::min(lowest, *r.outdoor_temp);
    highest = std::max(highest, *r.outdoor_temp);
  }
  // Equality is exact, so the station's minimum and maximum must cover the run from its first
  // reading and hold nothing that the minute readings do not show.
  EXPECT_EQ(last.outdoor_temp_min, lowest);
  EXPECT_EQ(last.outdoor_temp_max, highest);
  EXPECT_GE(last.outdoor_temp_max_at.hour, 12);
  EXPECT_LE(last.outdoor_temp_max_at.hour, 18);
}

TEST(WeatherModel, ShowersMakeTheRainTotalGrowAndNeverFall) {
  const std::vector<wm918::Readings> day = MinuteReadings(Scenario::Normal, 24);
  int showers_minutes = 0;
  for (std::size_t i = 1; i < day.size(); ++i) {
    EXPECT_GE(day[i].rain_total_mm, day[i - 1].rain_total_mm);
    if (day[i].rain_rate_mm_per_h > 0) ++showers_minutes;
  }
  EXPECT_GT(day.back().rain_total_mm, day.front().rain_total_mm);
  EXPECT_GT(showers_minutes, 0);
  EXPECT_LT(showers_minutes, 12 * 60) << "showers, not a day of rain";
}

TEST(WeatherModel, GustsAreNeverBelowTheWind) {
  for (const wm918::Readings& r : MinuteReadings(Scenario::Normal, 6)) EXPECT_GE(r.gust_tenths_mps, r.wind_tenths_mps);
}

// As a receiver decodes the wind group: the gust's direction beside its speed (units in hi(2),
// hundreds and tens in byte 3), as the wind's is beside its speed in bytes 5 and 6.
TEST(WeatherModel, TheWindGroupCarriesTheGustsDirectionAsTheStationDoes) {
  const auto bcd = [](std::uint8_t b) { return 10 * (b >> 4) + (b & 0x0F); };
  int from_north = 0;
  for (const wm918::Readings& r : MinuteReadings(Scenario::Normal, 6)) {
    const std::vector<std::uint8_t> b = wm918::EncodeWind(r).data;
    // The bytes count from 0 here. With 0x31 in b[1] and 0x28 in b[2] the direction is 10 * 28 + 3
    // = 283, and the low nibble 1 is left as the hundreds of the speed.
    const int gust_direction = 10 * bcd(b[2]) + (b[1] >> 4);
    const int wind_direction = 10 * bcd(b[5]) + (b[4] >> 4);
    EXPECT_EQ(wind_direction, r.wind_direction_deg);
    EXPECT_EQ(gust_direction, r.wind_direction_deg) << "a gust comes from where the wind does";
    EXPECT_EQ(100 * (b[1] & 0x0F) + bcd(b[0]), r.gust_tenths_mps) << "the speed beside it stays whole";
    if (gust_direction == 0) ++from_north;
  }
  // A direction that was never encoded would read as 0, so due north may come up in just a few of
  // the 361 readings.
  EXPECT_LT(from_north, 10);
}

// 19 mph, the least gust the beacon calls strong, is 8.5 m/s.
constexpr int StrongGustTenths = 85;

TEST(WeatherModel, RunOpensWithAGustySpellThenCalms) {
  const std::vector<wm918::Readings> run = MinuteReadings(Scenario::Normal, 1);
  for (int minute = 0; minute < 5; ++minute) EXPECT_GE(run[minute].gust_tenths_mps, StrongGustTenths) << minute;
  EXPECT_LT(run[30].gust_tenths_mps, StrongGustTenths);
}

TEST(WeatherModel, TheSameSeedGivesTheSameWeather) {
  const auto a = MinuteReadings(Scenario::Normal, 3, 7), b = MinuteReadings(Scenario::Normal, 3, 7),
             c = MinuteReadings(Scenario::Normal, 3, 8);
  bool differs = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].gust_tenths_mps, b[i].gust_tenths_mps);
    EXPECT_EQ(a[i].outdoor_temp, b[i].outdoor_temp);
    differs = differs || a[i].gust_tenths_mps != c[i].gust_tenths_mps;
  }
  EXPECT_TRUE(differs);
}

TEST(WeatherModel, ScenariosReachWhatTheBeaconReactsTo) {
  const auto fall = MinuteReadings(Scenario::PressureFall, 1);
  EXPECT_LE(fall.back().pressure_tenths_mb - fall.front().pressure_tenths_mb, -50) << "more than 5 mb in an hour";
  EXPECT_EQ(fall.back().trend_code, 4);

  const auto rain = MinuteReadings(Scenario::HeavyRain, 1);
  EXPECT_GE(rain.back().rain_total_mm - rain.front().rain_total_mm, 39);
  EXPECT_GE(rain[6].rain_total_mm - rain[0].rain_total_mm, 3) << "rain over six minutes";
  EXPECT_EQ(rain.back().forecast_code, 8);

  for (const auto& r : MinuteReadings(Scenario::Gusts, 1)) {
    EXPECT_GE(r.gust_tenths_mps, StrongGustTenths);
    // One tenth of a m/s is 0.223693 mph, so both sides are in millionths of a mph and stay
    // integers. The limit is 59.5 mph, so that rounding to whole mph stays below 60: 265 tenths
    // give 59.28 and pass, 266 give 59.502 and fail.
    EXPECT_LT(r.gust_tenths_mps * 223693, 60 * 1'000'000 - 500'000) << "below 60 mph, still a gust remark";
  }

  for (const auto& r : MinuteReadings(Scenario::SensorMissing, 0.2)) {
    EXPECT_FALSE(r.outdoor_temp);
    EXPECT_FALSE(r.outdoor_humidity_pct);
    EXPECT_FALSE(r.outdoor_dew_point_c);
    EXPECT_FALSE(r.wind_chill_c);
  }
  const auto battery = MinuteReadings(Scenario::LowBattery, 0.1).back();
  EXPECT_TRUE(battery.on_batteries && battery.low_battery);
  const auto mains = MinuteReadings(Scenario::Normal, 0.1).back();
  EXPECT_FALSE(mains.on_batteries || mains.low_battery);
}

TEST(WeatherModel, StationClockRollsOverTheYear) {
  WeatherModel model(Scenario::Normal, 1, *wm918sim::ParseStart("2026-12-31 23:59:30"));
  // 45 s after 23:59:30 is 00:00:15 on 1 January, so minute, hour, day and month turn over
  // together.
  const wm918::Stamp before = model.At(0).clock, after = model.At(45).clock;
  EXPECT_EQ(before.hour, 23);
  EXPECT_EQ(before.minute, 59);
  EXPECT_EQ(after.day, 1);
  EXPECT_EQ(after.month, 1);
  EXPECT_EQ(after.hour, 0);
  EXPECT_EQ(after.minute, 0);
}

TEST(WeatherModel, WindChillAndDewPoint) {
  struct Case {
    double temperature_c, wind_km_per_h;
    int chill_c;
  };
  // Results are whole degrees. The 4.8 km/h and 15 C cases return the air temperature unchanged,
  // since chill applies to colder air and stronger wind; 10 C at 10 km/h still counts and gives 9.
  for (const Case& c : {Case{-10, 30, -20}, Case{0, 20, -5}, Case{5, 4.8, 5}, Case{15, 50, 15}, Case{10, 10, 9}}) {
    EXPECT_EQ(wm918sim::WindChillC(c.temperature_c, c.wind_km_per_h), c.chill_c)
        << c.temperature_c << " C at " << c.wind_km_per_h << " km/h";
  }
  EXPECT_NEAR(wm918sim::DewPointC(20, 100), 20, 0.01);
  EXPECT_NEAR(wm918sim::DewPointC(20, 50), 9.3, 0.1);
}

TEST(LineNoise, EveryDamagedFrameStaysDetectable) {
  wm918sim::LineNoise noise(3);
  const std::vector<std::uint8_t> wire = wm918::EncodeTimeHum(wm918::Readings()).Wire();
  const std::string clean(wire.begin(), wire.end());
  int intact = 0, junk = 0, bad_sum = 0, cut = 0;
  for (int i = 0; i < 400; ++i) {
    const wm918sim::LineNoise::Passed passed = noise.Pass(wire);
    const std::string& frame = passed.frame;
    if (!passed.junk.empty()) ++junk;
    ASSERT_LE(passed.junk.size(), 4u);
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame.front(), clean.front()) << "the group id is never hit";
    if (frame == clean) {
      ++intact;
    } else if (frame.size() < clean.size()) {
      ++cut;
    } else {
      // A frame that is neither intact nor shorter must have kept its length; extra bytes are
      // handed over apart from it, in junk.
      ASSERT_EQ(frame.size(), clean.size());
      const std::vector<std::uint8_t> data(frame.begin() + 1, frame.end() - 1);
      // Without the cast on the stored checksum, one from 0x80 up could be a negative char,
      // unequal to any sum, and the check would pass by itself.
      EXPECT_NE(wm918::Checksum(static_cast<std::uint8_t>(frame.front()), data),
                static_cast<std::uint8_t>(frame.back()))
          << "a damaged frame of full length fails its checksum";
      ++bad_sum;
    }
  }
  EXPECT_GT(intact, 200);
  EXPECT_GT(junk, 0);
  EXPECT_GT(bad_sum, 0);
  EXPECT_GT(cut, 0);
}

TEST(Wm918simOptions, BadValuesAreNamed) {
  struct Case {
    std::vector<std::string> args;
    const char* names;
  };
  // A date such as 30 February must be refused, not carried over into March, and an option that
  // ends the line without its value must be reported as such.
  for (const Case& c :
       {Case{{"--scenario", "hail"}, "--scenario hail"}, Case{{"--seed", "-1"}, "--seed -1"},
        Case{{"--duration", "ten"}, "--duration ten"}, Case{{"--duration"}, "needs a value"},
        Case{{"--start", "2026-02-30 10:00"}, "--start 2026-02-30"}, Case{{"--start", "2026-12-05 25:00"}, "--start"},
        Case{{"--start", "2026-12-0514:30"}, "--start"}, Case{{"--device", "/dev/ttyS0", "--stdout"}, "choose one"},
        Case{{"-x"}, "unknown option"}}) {
    std::string error;
    EXPECT_FALSE(wm918sim::ParseOptions(c.args, error)) << c.names;
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
  }
  std::string error;
  const auto options = wm918sim::ParseOptions({"--scenario", "heavy-rain", "--seed", "42", "--duration", "120"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->scenario, Scenario::HeavyRain);
  EXPECT_EQ(options->seed, 42u);
  EXPECT_EQ(options->duration_s, 120);
}

// A full line loses bytes and goes on; a line that is gone is a failure the simulator stops on.
TEST(SimulatorPort, ClosedOutputIsAFailureAndAFullLineIsNot) {
  // Without this, writing to the closed pipe would kill the test process instead of returning an
  // error.
  std::signal(SIGPIPE, SIG_IGN);
  std::string error;
  std::optional<simport::Port> pty = simport::Port::OpenPty(error);
  ASSERT_TRUE(pty) << error;
  const std::string block(4096, 'x');
  std::size_t taken = 0;
  // Nobody reads the other side, so the terminal's buffer fills, and the first block not taken
  // whole ends the loop. The 256 blocks, 1 MiB, are just an upper bound.
  for (int i = 0; i < 256 && pty->WriteSome(block) == block.size(); ++i) ++taken;
  EXPECT_LT(taken, 256u) << "the pseudo-terminal never filled";
  EXPECT_EQ(pty->Failure(), "");

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const int saved_stdout = ::dup(STDOUT_FILENO);
  ::dup2(pipe_ends[1], STDOUT_FILENO);
  // Made while descriptor 1 is the pipe and used after it is the real output again, so the port
  // must hold a descriptor of its own; otherwise abc would go to the test's output and be counted
  // as sent.
  simport::Port out = simport::Port::StandardOutput();
  ::dup2(saved_stdout, STDOUT_FILENO);
  ::close(saved_stdout);
  ::close(pipe_ends[1]);
  ::close(pipe_ends[0]);  // the reader is gone, as when wm918sim --stdout | head ends
  EXPECT_EQ(out.WriteSome("abc"), 0u);
  EXPECT_EQ(out.Failure(), "Broken pipe");
}

}  // namespace

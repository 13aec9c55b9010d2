// A simulated day with the JSON lines output on: the file holds every beacon the TNC took, the
// readings the station sent (a sensor that went missing as null, never a number), the minute
// ticks and the identity, and a second run writes the same bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/whole_program.h"
#include "tests/support/program_with_outputs.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t MinuteMs = 60'000;
constexpr std::uint64_t HourMs = 60 * MinuteMs;
// The ten minutes past the full day let the last hourly step, due at 24 h, reach both the file and
// the screen before the run ends.
constexpr std::uint64_t RunMs = 24 * HourMs + 10 * MinuteMs;
// Starting at noon on 31 December makes the run cross midnight, month and year, so the date
// arithmetic in RunMsOf is exercised too.
constexpr ClockDate StartDate{2026, 12, 31, 4};
constexpr ClockTime StartTime{12, 0, 0, 0};
// The outdoor sensor is gone from 18:00 to 19:00.
constexpr std::uint64_t MissingFromMs = 6 * HourMs;
// The end is exclusive: a reading at exactly 7 h has the sensor back.
constexpr std::uint64_t MissingToMs = 7 * HourMs;

// The outdoor temperature steps by 0.3 °C each hour; it rains 1 mm every 5 minutes from 14:00 to 15:00.
wm918::Readings ReadingsAt(std::uint64_t at_ms) {
  wm918::Readings readings = CalmReadings();
  // Whole hours since the start, so values hold still for an hour and then jump. The temperature
  // goes from -2.0 °C in hour 0 through -0.5 in hour 5 to 5.2 in hour 24.
  const auto hour = static_cast<int>(at_ms / HourMs);
  readings.outdoor_temp = at_ms >= MissingFromMs && at_ms < MissingToMs
                              ? std::nullopt
                              : std::optional<wm918::TenthsCelsius>(-20 + 3 * hour);
  readings.pressure_tenths_mb = 10132 - hour;
  if (at_ms >= 2 * HourMs) {
    // The + 1 makes the first millimetre fall at 14:00 itself; the twelfth comes at 14:55, and the
    // cap holds the total there for the rest of the run.
    const auto steps = static_cast<int>((at_ms - 2 * HourMs) / (5 * MinuteMs)) + 1;
    readings.rain_total_mm += steps < 12 ? steps : 12;
  }
  return readings;
}

// Binary mode keeps the bytes as written for the comparison of two runs. A file that can't be
// opened gives an empty string.
std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The raw JSON of a field of one line (a number, null, or a string with its quotes).
std::string Field(const std::string& line, const std::string& name) {
  // The first match counts. A sensor's name can occur again inside "states", so this relies on the
  // reading itself standing earlier in the line.
  const std::string key = "\"" + name + "\":";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return "(absent)";
  const std::size_t from = at + key.size();
  if (line[from] == '"') return line.substr(from, line.find('"', from + 1) - from + 1);
  return line.substr(from, line.find_first_of(",}", from) - from);
}

// Expects a value that still has both quotes; it drops the first and last character without
// looking at them.
std::string Unquoted(const std::string& json) { return json.substr(1, json.size() - 2); }

// Machine time of an observation: its UTC time, against the simulated clock's start.
std::uint64_t RunMsOf(const std::string& line) {
  // Fields are cut at fixed positions: year at 0, month 5, day 8, hour 11, minute 14, second 17,
  // milliseconds 20.
  const std::string time = Unquoted(Field(line, "time"));
  tm broken{};
  broken.tm_year = std::stoi(time.substr(0, 4)) - 1900;
  broken.tm_mon = std::stoi(time.substr(5, 2)) - 1;
  broken.tm_mday = std::stoi(time.substr(8, 2));
  broken.tm_hour = std::stoi(time.substr(11, 2));
  broken.tm_min = std::stoi(time.substr(14, 2));
  broken.tm_sec = std::stoi(time.substr(17, 2));
  // Minutes and seconds stay 0, which fits only while StartTime is a whole hour.
  tm start{};
  start.tm_year = StartDate.year - 1900;
  start.tm_mon = StartDate.month - 1;
  start.tm_mday = StartDate.day;
  start.tm_hour = StartTime.hour;
  // timegm reads both as UTC, so the host's time zone has no effect. 00:00:05.250 on 1 January is
  // 43205 s after the start, giving 43205250.
  return static_cast<std::uint64_t>(timegm(&broken) - timegm(&start)) * 1000 + std::stoul(time.substr(20, 3));
}

// The sign is written separately because -5 / 10 is 0 and would lose it: -5 must give "-0.5".
std::string Tenths(int tenths) {
  const int whole = (tenths < 0 ? -tenths : tenths) / 10;
  return (tenths < 0 ? "-" : "") + std::to_string(whole) + "." + std::to_string((tenths < 0 ? -tenths : tenths) % 10);
}

// The tests share one simulated day through First(), and only the repeatability test pays for a
// second one.
class DayWithJsonLines : public ::testing::Test {
 protected:
  struct Run {
    ScenarioResult result;
    std::string file;
  };

  static Run RunOnce(int n) {
    // The process id and run number keep test processes running side by side, and the two runs of
    // one process, out of each other's file.
    const fs::path file =
        fs::temp_directory_path() / ("outputs_day_" + std::to_string(::getpid()) + "_" + std::to_string(n) + ".jsonl");
    // A leftover file of the same name must not be read as this run's output.
    fs::remove(file);
    ::setenv("METEOBCN_JSONL", file.c_str(), 1);
    ::setenv("METEOBCN_ARCHIVE", "off", 1);  // the JSON lines alone: a day of archive is slow to write
    Scenario scenario = StationScenario({}, ReadingsAt, RunMs);
    scenario.start_date = StartDate;
    scenario.start_time = StartTime;
    // Braced initialisers are evaluated left to right, so the file is read only after the scenario
    // has finished.
    Run run{RunScenario(scenario, ProgramWithOutputs), FileText(file)};
    ::unsetenv("METEOBCN_JSONL");
    ::unsetenv("METEOBCN_ARCHIVE");
    fs::remove(file);
    return run;
  }

  static const Run& First() {
    static const Run run = RunOnce(1);
    return run;
  }

  // Keeps the order of the file, so back() is the latest line of its type.
  static std::vector<std::string> OfType(const std::string& type) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(First().file)) {
      if (Field(line, "type") == "\"" + type + "\"") lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(DayWithJsonLines, EveryBeaconTheTncTookIsALine) {
  ASSERT_EQ(First().result.failure, "");
  const std::vector<ReceivedLine> sent = BeaconsSent(First().result);
  const std::vector<std::string> beacons = OfType("beacon");
  // 1450 minutes hold about 145 intervals of 10, so 140 leaves a little room.
  ASSERT_GE(sent.size(), 140u) << "a day of beacons every 10 minutes";
  ASSERT_EQ(beacons.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(Unquoted(Field(beacons[i], "line")), sent[i].text) << "beacon " << i;
    const std::uint64_t at = RunMsOf(beacons[i]);
    // Both checks are needed for a readable failure: the times are unsigned, so a line later than
    // its reception would wrap in the subtraction below.
    EXPECT_LE(at, sent[i].at_ms) << "beacon " << i;
    EXPECT_LT(sent[i].at_ms - at, 1000u) << "beacon " << i << " handed as it was sent";
  }
}

TEST_F(DayWithJsonLines, ObservationsCarryTheStationsReadingsAndNullForAMissingSensor) {
  const std::vector<std::string> observations = OfType("observation");
  // 24 * 60 * 6 is 8640 sets; nine tenths of that asks for at least 7776.
  ASSERT_GE(observations.size(), 24u * 60 * 6 * 9 / 10) << "about one a complete set, every 10 s";
  int missing = 0;
  for (const std::string& line : observations) {
    const std::uint64_t at = RunMsOf(line);
    // The set was read from frames of the last 20 s: judge a reading only when it held all that time.
    const wm918::Readings sent = ReadingsAt(at);
    const wm918::Readings before = ReadingsAt(at - 2 * StationCycleMs);
    // Skips the comparison when the reading changed within the window, as either value could then
    // be right.
    const auto judge = [&line](bool steady, const char* name, const std::string& expected) {
      if (steady) {
        EXPECT_EQ(Field(line, name), expected) << line;
      }
    };
    // With the sensor just gone, neither branch applies and the temperature goes unjudged; with it
    // just back, the optionals differ and judge skips it.
    if (sent.outdoor_temp) {
      judge(before.outdoor_temp == sent.outdoor_temp, "outdoor_temp_c", Tenths(*sent.outdoor_temp));
    } else if (!before.outdoor_temp) {
      ++missing;
      EXPECT_EQ(Field(line, "outdoor_temp_c"), "null") << line;
      EXPECT_NE(line.find("\"states\":{\"outdoor_temp_c\":\"sensor_missing\""), std::string::npos) << line;
    }
    judge(before.pressure_tenths_mb == sent.pressure_tenths_mb, "pressure_hpa", Tenths(sent.pressure_tenths_mb));
    judge(true, "indoor_temp_c", Tenths(sent.indoor_temp));
    judge(true, "wind_speed_mps", Tenths(sent.wind_tenths_mps));
    judge(before.rain_total_mm == sent.rain_total_mm, "rain_total_mm", std::to_string(sent.rain_total_mm));
  }
  // An hour of sets every 10 s is about 360, less the few at its start.
  EXPECT_GT(missing, 300) << "the hour without the outdoor sensor";
}

TEST_F(DayWithJsonLines, TheLastObservationIsWhatTheScreenShowsAtTheEnd) {
  const std::vector<std::string> observations = OfType("observation");
  ASSERT_FALSE(observations.empty());
  const std::string& last = observations.back();
  std::string screen;
  for (int row = 1; row <= ScreenRows; ++row) screen += First().result.Row(row) + "\n";
  // The screen shows the pressure in whole millibars.
  const long pressure = std::lround(std::stod(Field(last, "pressure_hpa")));
  // The degree sign and "C" are separate literals because C is a hex digit and would be taken into
  // the \xF8 escape. The outdoor temperature ends at 5.2, one character shorter than "23.5", hence
  // the two spaces after "Out".
  for (const std::string& shown :
       {"In " + Field(last, "indoor_temp_c") +
            "\xF8"
            "C",
        "Out  " + Field(last, "outdoor_temp_c") +
            "\xF8"
            "C",
        "Out " + Field(last, "outdoor_humidity_pct") + " %", std::to_string(pressure) + "mb"}) {
    EXPECT_NE(screen.find(shown), std::string::npos) << shown << "\n" << screen;
  }
}

TEST_F(DayWithJsonLines, MinuteTicksAndTheIdentityAreThere) {
  const std::vector<std::string> minutes = OfType("minute");
  // The run spans 1450 minutes, so 1448 to 1450 ticks pass.
  EXPECT_GE(minutes.size(), RunMs / MinuteMs - 2);
  EXPECT_LE(minutes.size(), RunMs / MinuteMs);
  const std::vector<std::string> identities = OfType("identity");
  ASSERT_EQ(identities.size(), 1u) << "the callsign never changed";
  EXPECT_EQ(Field(identities[0], "callsign"), "\"IZ0ABC-13\"");
  EXPECT_EQ(Field(identities[0], "header"), "\"" + ScenarioHeader + "\"");
}

TEST_F(DayWithJsonLines, ASecondRunWritesTheSameBytes) {
  // Without this, two runs that wrote nothing would count as equal.
  ASSERT_FALSE(First().file.empty());
  const Run second = RunOnce(2);
  EXPECT_EQ(second.file.size(), First().file.size());
  // Compared as a bool so that a difference doesn't print two whole days of lines.
  EXPECT_TRUE(second.file == First().file) << "the runs differ";
}

// The clock past 2038-01-19 03:14:07 UTC, the last second a 32-bit time_t holds (the armhf build
// keeps a 64-bit one): twenty minutes across it give the screen's dates, the beacons and the
// records' times as the same twenty minutes of a day in 2026 do.
struct TwentyMinutes {
  ScenarioResult result;
  std::vector<std::string> lines;
};

TwentyMinutes TwentyMinutesFrom(ClockDate date) {
  const fs::path file = fs::temp_directory_path() /
                        ("outputs_" + std::to_string(date.year) + "_" + std::to_string(::getpid()) + ".jsonl");
  fs::remove(file);
  ::setenv("METEOBCN_JSONL", file.c_str(), 1);
  ::setenv("METEOBCN_ARCHIVE", "off", 1);
  Scenario scenario =
      StationScenario(ConfigSettings{.beacon_minutes = "5"}, SteadyReadings(CalmReadings()), 20 * MinuteMs);
  scenario.start_date = date;
  scenario.start_time = {3, 5, 0, 0};
  TwentyMinutes run{RunScenario(scenario, ProgramWithOutputs), Lines(FileText(file))};
  ::unsetenv("METEOBCN_JSONL");
  ::unsetenv("METEOBCN_ARCHIVE");
  fs::remove(file);
  return run;
}

TEST(ClockPast2038, ScreenBeaconsAndRecordTimesGoOnAsBeforeIt) {
  const TwentyMinutes past = TwentyMinutesFrom({2038, 1, 19, 2});
  const TwentyMinutes before = TwentyMinutesFrom({2026, 1, 19, 1});
  ASSERT_EQ(past.result.failure, "");
  ASSERT_EQ(before.result.failure, "");

  const std::vector<ReceivedLine> beacons = BeaconsSent(past.result);
  const std::vector<ReceivedLine> beacons_before = BeaconsSent(before.result);
  ASSERT_GE(beacons.size(), 3u) << "one every 5 minutes";
  ASSERT_EQ(beacons.size(), beacons_before.size());
  constexpr std::uint64_t LastSecondOf32BitsMs = (9 * 60 + 7) * 1000;  // 03:14:07, 9 min 7 s in
  EXPECT_GT(beacons.back().at_ms, LastSecondOf32BitsMs + 1000) << "a beacon after the last second of 32 bits";
  for (std::size_t i = 0; i < beacons.size(); ++i) {
    EXPECT_EQ(beacons[i].text, beacons_before[i].text) << "beacon " << i;
    EXPECT_EQ(beacons[i].at_ms / 1000, beacons_before[i].at_ms / 1000) << "beacon " << i;
  }
  // The screen shows the day and the month, not the year: the same screen, its beacons' log lines
  // dated 19Gen.
  std::string screen;
  for (int row = 1; row <= ScreenRows; ++row) {
    EXPECT_EQ(past.result.Row(row), before.result.Row(row)) << "row " << row;
    screen += past.result.Row(row) + "\n";
  }
  EXPECT_NE(screen.find("19Gen 03:2"), std::string::npos) << screen;

  // The records' times: the 2026 run's, twelve years on, past 03:14:07 as before it.
  ASSERT_EQ(past.lines.size(), before.lines.size());
  int after_the_last_second = 0;
  for (std::size_t i = 0; i < past.lines.size(); ++i) {
    const std::string time = Unquoted(Field(past.lines[i], "time"));
    const std::string time_before = Unquoted(Field(before.lines[i], "time"));
    if (Field(past.lines[i], "time") == "(absent)") continue;
    EXPECT_EQ(time.substr(0, 4), "2038") << past.lines[i];
    EXPECT_EQ(time.substr(4), time_before.substr(4)) << past.lines[i];
    if (time > "2038-01-19T03:14:08") ++after_the_last_second;
  }
  EXPECT_GT(after_the_last_second, 50) << "the observations of the last ten minutes";
}

}  // namespace

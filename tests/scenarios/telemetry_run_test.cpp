// APRS telemetry in whole-program runs: the channels' definitions and a report right after the
// first beacon, a report every METEOBCN_TELEMETRY minutes in the TNC's converse stream, whether the
// station sends or not, each field what the station's line and the beacons did since the report
// before (the same figures as the health records), read back by Dire Wolf's decode_aprs with the
// names the definitions give; the sequence number carried across restarts in its file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "sim/whole_program.h"
#include "tests/support/decode_aprs.h"
#include "tests/support/program_with_outputs.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::uint64_t MinuteMs = 60'000;
const std::string Source = "IZ0ABC-13>APRS:";

// Temperature frames with a bad checksum from 14:12 to 14:14; the station silent from 14:30 to
// 14:45, and on its batteries, low, after.
constexpr std::uint64_t BadFromMs = 12 * MinuteMs, BadToMs = 14 * MinuteMs;
constexpr std::uint64_t SilentFromMs = 30 * MinuteMs, SilentToMs = 45 * MinuteMs;

// An environment variable for as long as it lives, then as it was.
class Setting {
 public:
  Setting(const char* name, const std::string& value) : name_(name) {
    if (const char* was = ::getenv(name)) was_ = was;
    ::setenv(name, value.c_str(), 1);
  }
  ~Setting() {
    if (was_) {
      ::setenv(name_, was_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

 private:
  const char* name_;
  std::optional<std::string> was_;
};

fs::path ScratchFolder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

struct TelemetryRun {
  ScenarioResult result;
  std::vector<ReceivedLine> lines;  // what the TNC took in converse mode
  std::vector<json> health;         // the health records of the JSON lines
};

// The program with its outputs, telemetry every `minutes`, its sequence file in folder.
TelemetryRun RunWithTelemetry(const Scenario& scenario, const fs::path& folder, const std::string& minutes = "10") {
  const fs::path jsonl = folder / "run.jsonl";
  fs::remove(jsonl);
  TelemetryRun run;
  {
    const Setting telemetry("METEOBCN_TELEMETRY", minutes);
    const Setting archive("METEOBCN_ARCHIVE", (folder / "archive.sqlite").string());
    const Setting lines("METEOBCN_JSONL", jsonl.string());
    run.result = RunScenario(scenario, ProgramWithOutputs);
  }
  run.lines = BeaconsSent(run.result);
  std::ifstream in(jsonl);
  for (std::string line; std::getline(in, line);) {
    const json record = json::parse(line);
    if (record["type"] == "health") run.health.push_back(record);
  }
  return run;
}

Scenario TroubledStation(std::uint64_t run_ms) {
  const ReadingsAt readings = [](std::uint64_t at_ms) {
    wm918::Readings r = CalmReadings();
    r.on_batteries = r.low_battery = at_ms >= SilentToMs;
    return r;
  };
  const SendsFrame sends = [](std::uint8_t, std::uint64_t at_ms) {
    return at_ms < SilentFromMs || at_ms >= SilentToMs;
  };
  Scenario scenario = StationScenario(ConfigSettings{}, readings, run_ms, sends);
  for (ScriptedBytes& frame : scenario.com[1].incoming) {
    const bool bad =
        static_cast<std::uint8_t>(frame.bytes[0]) == wm918::TempId && frame.at_ms >= BadFromMs && frame.at_ms < BadToMs;
    if (bad) frame.bytes.back() = static_cast<char>(frame.bytes.back() ^ 0x01);
  }
  return scenario;
}

const TelemetryRun& Troubled() {
  static const TelemetryRun run = RunWithTelemetry(TroubledStation(55 * MinuteMs), ScratchFolder("telemetry_troubled"));
  return run;
}

bool IsReport(const ReceivedLine& line) { return line.text.starts_with("T#"); }

std::vector<std::string> Reports(const TelemetryRun& run) {
  std::vector<std::string> reports;
  for (const ReceivedLine& line : run.lines) {
    if (IsReport(line)) reports.push_back(line.text);
  }
  return reports;
}

// A report's fields: the sequence, the five values, the bits.
struct ReportFields {
  int sequence = -1;
  std::vector<int> values;
  std::string bits;
};
ReportFields FieldsOf(const std::string& report) {
  static const std::regex form("T#([0-9]{3})((?:,[0-9]{3}){5}),([01]{8})");
  std::smatch match;
  ReportFields fields;
  if (!std::regex_match(report, match, form)) return fields;
  fields.sequence = std::stoi(match[1]);
  for (std::size_t at = 1; at < match[2].str().size(); at += 4)
    fields.values.push_back(std::stoi(match[2].str().substr(at, 3)));
  fields.bits = match[3];
  return fields;
}

// The health record handed right after the report of this number.
const json* HealthOfReport(const TelemetryRun& run, int sequence) {
  const auto found = std::find_if(run.health.begin(), run.health.end(),
                                  [&](const json& h) { return h["telemetry_sequence"] == sequence; });
  return found == run.health.end() ? nullptr : &*found;
}

TEST(Telemetry, DefinitionsAndTheFirstReportFollowTheFirstBeacon) {
  const TelemetryRun& run = Troubled();
  ASSERT_EQ(run.result.failure, "");
  ASSERT_GE(run.lines.size(), 6u);
  EXPECT_EQ(run.lines[0].text.substr(0, 20), ScenarioHeader) << "the first beacon first";
  const std::string to = ":IZ0ABC-13:";  // the station itself, its 9 characters filling the field
  EXPECT_EQ(run.lines[1].text, to + "PARM.Good,Bad,SetAge,Lost,Intvl,Batt,LowBt,TNC,IS,Wx,Arc,Out");
  EXPECT_EQ(run.lines[2].text, to + "UNIT.frames,frames,min,lines,min,on,low,up,up,on,ok,err");
  EXPECT_EQ(run.lines[3].text, to + "EQNS.0,2,0,0,1,0,0,1,0,0,1,0,0,1,0") << "good frames in steps of 2";
  EXPECT_TRUE(run.lines[4].text.starts_with(to + "BITS.11111111,meteobcn ")) << run.lines[4].text;
  EXPECT_TRUE(IsReport(run.lines[5])) << run.lines[5].text;
  EXPECT_LT(run.lines[5].at_ms - run.lines[0].at_ms, 1'000u);
}

TEST(Telemetry, EachReportTellsWhatHappenedSinceTheOneBefore) {
  const TelemetryRun& run = Troubled();
  const std::vector<std::string> reports = Reports(run);
  // From 14:09 every 10 minutes, through the station's silence.
  ASSERT_EQ(reports.size(), 5u);
  std::vector<std::uint64_t> at;
  for (const ReceivedLine& line : run.lines) {
    if (IsReport(line)) at.push_back(line.at_ms);
  }
  for (std::size_t i = 1; i < at.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(at[i] - at[i - 1]), 10.0 * MinuteMs, 1'000.0) << "report " << i;
  }
  struct Expected {
    int bad;
    int set_age;
    std::string bits;  // Batt LowBt TNC IS Wx Arc Out, and the eighth, always 0
  };
  const Expected expected[] = {
      {0, 0, "00101100"},   // 14:09, since the start
      {12, 0, "00101100"},  // 14:19: the temperature frames of 14:12 to 14:14
      {0, 0, "00101100"},   // 14:29
      {0, 9, "00100100"},   // 14:39: silent since 14:30
      {0, 0, "11101100"},   // 14:49: back at 14:45, on low batteries
  };
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(reports[i]);
    const ReportFields fields = FieldsOf(reports[i]);
    ASSERT_EQ(fields.values.size(), 5u);
    EXPECT_EQ(fields.sequence, static_cast<int>(i)) << "the first run counts from 000";
    EXPECT_EQ(fields.values[1], expected[i].bad);
    EXPECT_EQ(fields.values[2], expected[i].set_age);
    EXPECT_EQ(fields.values[3], 0) << "the TNC took every line";
    EXPECT_EQ(fields.values[4], 10) << "the interval";
    EXPECT_EQ(fields.bits, expected[i].bits);
    // The good frames, in steps of 2, are the health's since the report before.
    const json* health = HealthOfReport(run, fields.sequence);
    ASSERT_NE(health, nullptr);
    const long before = i == 0 ? 0 : (*HealthOfReport(run, fields.sequence - 1))["frames_good"].get<long>();
    EXPECT_NEAR(fields.values[0], ((*health)["frames_good"].get<long>() - before) / 2.0, 0.5);
    EXPECT_EQ((*health)["minutes_since_set"], expected[i].set_age);
  }
  // A full ten minutes of the station's 36 frames a minute; a minute of them before the silence.
  EXPECT_NEAR(FieldsOf(reports[2]).values[0], 180, 1);
  EXPECT_NEAR(FieldsOf(reports[3]).values[0], 18, 1);
}

TEST(Telemetry, DecodeAprsReadsTheReportsWithTheNamesOfTheDefinitions) {
  if (!HaveDecodeAprs()) GTEST_SKIP() << "decode_aprs (Debian package direwolf) is not installed";
  std::vector<std::string> packets;
  for (const ReceivedLine& line : Troubled().lines) packets.push_back(Source + line.text);
  const std::string decoded = DecodeAprs(packets);
  EXPECT_NE(decoded.find("Telemetry Parameter Name Message for \"IZ0ABC-13\""), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("Telemetry Bit Sense/Project Name Message for \"IZ0ABC-13\""), std::string::npos);
  // The second report: good frames scaled back by EQNS., the bad ones of 14:12 to 14:14.
  const ReportFields second = FieldsOf(Reports(Troubled())[1]);
  const std::string good = std::to_string(second.values[0] * 2);
  EXPECT_NE(decoded.find("Seq=1, Good=" + good + " frames, Bad=12 frames, SetAge=0 min, Lost=0 lines, Intvl=10 min"),
            std::string::npos)
      << decoded;
  EXPECT_NE(decoded.find("Seq=4, Good="), std::string::npos);
  EXPECT_NE(decoded.find("Batt= on1, LowBt= low1, TNC= up1, IS= up0, Wx= on1, Arc= ok1, Out= err0"), std::string::npos)
      << decoded;
}

// The TNC away from 14:15 to 14:35: the beacons and reports of 14:19 and 14:29 vanish. Each report
// counts what was lost since the report before it was made; the report of 14:39, the first the TNC
// hears again, counts the one of 14:29, and its number shows the two missing.
TEST(Telemetry, LinesSentWhileTheTncIsAwayAreCountedLost) {
  Scenario scenario = StationScenario(ConfigSettings{}, SteadyReadings(CalmReadings()), 40 * MinuteMs);
  scenario.com[2].away = {{15 * MinuteMs, 35 * MinuteMs}};
  const TelemetryRun run = RunWithTelemetry(scenario, ScratchFolder("telemetry_away"));
  const std::vector<std::string> reports = Reports(run);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(FieldsOf(reports[0]).sequence, 0);
  const ReportFields back = FieldsOf(reports[1]);
  EXPECT_EQ(back.sequence, 3) << "the numbers of the lost reports are not sent again";
  ASSERT_EQ(back.values.size(), 5u);
  EXPECT_EQ(back.values[3], 1) << "the report of 14:29";
  EXPECT_EQ(back.bits.substr(2, 1), "1") << "up again";
  const json* away = HealthOfReport(run, 1);
  ASSERT_NE(away, nullptr);
  EXPECT_FALSE((*away)["paths"][0]["up"].get<bool>());
  EXPECT_EQ((*away)["beacons_lost"], 2) << "the beacon and the report of 14:19";
  EXPECT_EQ((*HealthOfReport(run, 3))["beacons_lost"], 4);
}

// A station silent from the start sends no beacon: the first report goes when the interval has
// passed, and tells it.
TEST(Telemetry, AStationSilentFromTheStartIsReportedAfterTheInterval) {
  const SendsFrame none = [](std::uint8_t, std::uint64_t) { return false; };
  const TelemetryRun run =
      RunWithTelemetry(StationScenario(ConfigSettings{}, SteadyReadings(CalmReadings()), 15 * MinuteMs, none),
                       ScratchFolder("telemetry_silent"));
  ASSERT_EQ(run.lines.size(), 5u) << "the definitions and one report, no beacon";
  EXPECT_TRUE(run.lines[0].text.starts_with(":IZ0ABC-13:PARM."));
  EXPECT_NEAR(static_cast<double>(run.lines[4].at_ms), 10.0 * MinuteMs, 1'000.0);
  const ReportFields fields = FieldsOf(run.lines[4].text);
  ASSERT_EQ(fields.values.size(), 5u);
  EXPECT_EQ(fields.values[0], 0);
  EXPECT_EQ(fields.values[2], 10) << "minutes since the start";
  EXPECT_EQ(fields.bits.substr(4, 1), "0") << "the station not sending";
}

// Two reports in a run of 20 minutes: at 14:09 and 14:19.
Scenario ShortRun() { return StationScenario(ConfigSettings{}, SteadyReadings(CalmReadings()), 20 * MinuteMs); }

std::vector<int> Sequences(const TelemetryRun& run) {
  std::vector<int> sequences;
  for (const std::string& report : Reports(run)) sequences.push_back(FieldsOf(report).sequence);
  return sequences;
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Telemetry, SequenceGoesOnAcrossARestartAndWrapsAfter999) {
  const fs::path folder = ScratchFolder("telemetry_restart");
  const fs::path file = folder / "telemetry_sequence";
  EXPECT_EQ(Sequences(RunWithTelemetry(ShortRun(), folder)), (std::vector<int>{0, 1}));
  EXPECT_EQ(FileText(file), "001\n");
  EXPECT_EQ(Sequences(RunWithTelemetry(ShortRun(), folder)), (std::vector<int>{2, 3})) << "the restart goes on";
  std::ofstream(file) << "998\n";
  EXPECT_EQ(Sequences(RunWithTelemetry(ShortRun(), folder)), (std::vector<int>{999, 0}));
  EXPECT_EQ(FileText(file), "000\n");
  std::ofstream(file) << "not a number\n";
  const TelemetryRun damaged = RunWithTelemetry(ShortRun(), folder);
  EXPECT_EQ(Sequences(damaged), (std::vector<int>{0, 1})) << "a damaged file counts from 000";
  EXPECT_TRUE(std::any_of(damaged.result.notices.begin(), damaged.result.notices.end(), [](const std::string& n) {
    return n.find("holds no sequence number from 000 to 999; the reports count from 000") != std::string::npos;
  }));
}

TEST(Telemetry, AValueOutsideTheMinutesSendsNoneAndSaysSo) {
  for (const char* minutes : {"9", "1441", "ten", ""}) {
    SCOPED_TRACE(minutes);
    const TelemetryRun run = RunWithTelemetry(ShortRun(), ScratchFolder("telemetry_bad"), minutes);
    EXPECT_FALSE(run.lines.empty());
    EXPECT_TRUE(std::none_of(run.lines.begin(), run.lines.end(), IsReport));
    EXPECT_TRUE(std::any_of(run.result.notices.begin(), run.result.notices.end(), [](const std::string& n) {
      return n.find("is not a number of minutes from 10 to 1440; no telemetry is sent") != std::string::npos;
    }));
  }
}

}  // namespace

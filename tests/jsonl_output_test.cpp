// The JSON lines file: a line whole or not at all, a file that cannot be written is a problem
// that ends when it can, and a file moved away is written again at its path.
#include "outputs/jsonl_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test starts with an empty folder of its own. The process id in the name keeps test programs
// running at the same time apart, and SetUp removes what an earlier run with the same id may have
// left. The outputs write their notices into reports_, which a test empties with Take.
class JsonLinesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("jsonl_test_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A file that cannot be opened reads as no lines at all, so a count of 1 also proves that the
  // file exists. getline drops the newline and returns a last line without one too, so the count
  // alone does not show that the line was ended.
  static std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static Record Beacon(const std::string& line) { return BeaconRecord{0, Text(line)}; }

  fs::path folder_;
  OutputReports reports_;
};

// A rename leaves an open file open, so an output that just kept its handle would put "two" into
// weather.jsonl.1. One line in each file shows that the path is looked at again between two
// writes. A move is no problem to report, hence the empty notices.
TEST_F(JsonLinesFile, AFileMovedAwayIsWrittenAgainAtItsPath) {
  const fs::path file = folder_ / "weather.jsonl";
  JsonLinesOutput output(file.string());
  output.Write(Beacon("one"), reports_);
  fs::rename(file, folder_ / "weather.jsonl.1");
  output.Write(Beacon("two"), reports_);
  ASSERT_EQ(Lines(folder_ / "weather.jsonl.1").size(), 1u);
  const std::vector<std::string> lines = Lines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"line\":\"two\""), std::string::npos);
  EXPECT_TRUE(reports_.Take().empty());
}

// logrotate's "create": a new empty file is already at the path when the next record comes.
TEST_F(JsonLinesFile, ANewFileAtThePathIsTheOneWritten) {
  const fs::path file = folder_ / "weather.jsonl";
  JsonLinesOutput output(file.string());
  output.Write(Beacon("one"), reports_);
  fs::rename(file, folder_ / "weather.jsonl.1");
  // With something at the path again, a check that the path exists would pass while the records
  // still went to the moved file. The output has to tell the two files apart.
  std::ofstream(file).close();
  output.Write(Beacon("two"), reports_);
  EXPECT_EQ(Lines(folder_ / "weather.jsonl.1").size(), 1u);
  const std::vector<std::string> lines = Lines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"line\":\"two\""), std::string::npos);
}

// Two failed writes give one notice, and the first write that succeeds gives the second one with
// the count of what was lost. Building the output while its folder is missing is allowed.
TEST_F(JsonLinesFile, AFolderThatIsGoneIsOneProblemUntilItIsBack) {
  const fs::path file = folder_ / "later" / "weather.jsonl";
  JsonLinesOutput output(file.string());
  output.Write(Beacon("lost 1"), reports_);
  output.Write(Beacon("lost 2"), reports_);
  std::vector<OutputNotice> told = reports_.Take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, OutputNotice::Kind::Problem);
  EXPECT_NE(told[0].message.find("cannot open"), std::string::npos) << told[0].message;
  EXPECT_NE(told[0].message.find("the beacon goes on"), std::string::npos) << told[0].message;

  // The same output object goes on, so the write itself has to try the open again. The lost
  // records are counted, not kept for later: the file ends with the one line of "kept".
  fs::create_directories(file.parent_path());
  output.Write(Beacon("kept"), reports_);
  told = reports_.Take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, OutputNotice::Kind::ProblemOver);
  EXPECT_NE(told[0].message.find("2 records were lost"), std::string::npos) << told[0].message;
  EXPECT_EQ(Lines(file).size(), 1u);
}

// A file size limit stands for a full disk: the write stops in the middle of the line.
TEST_F(JsonLinesFile, ALineCutShortIsTakenBack) {
  const fs::path file = folder_ / "weather.jsonl";
  JsonLinesOutput output(file.string());
  output.Write(Beacon("first"), reports_);
  const auto size = static_cast<rlim_t>(fs::file_size(file));

  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with an error that the output can report.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = before;
  // Room for 20 bytes more, while the record alone has 200 characters: the start of the line fits
  // and the rest does not. Lowering just the soft limit lets the process raise it again without
  // privileges.
  limited.rlim_cur = size + 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  output.Write(Beacon(std::string(200, 'x')), reports_);
  // The limit holds for the whole process, so it goes back before the checks and before the next
  // record needs the room.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  ::signal(SIGXFSZ, previous);

  EXPECT_EQ(fs::file_size(file), size) << "nothing of the long line is left";
  std::vector<OutputNotice> told = reports_.Take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].message.find("cannot write"), std::string::npos) << told[0].message;

  // Had a piece of the long line stayed, "after" would be glued to it. As the second line of
  // exactly two, it starts where the first one ended.
  output.Write(Beacon("after"), reports_);
  const std::vector<std::string> lines = Lines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("\"line\":\"after\""), std::string::npos) << lines[1];
  told = reports_.Take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].message.find("1 record was lost"), std::string::npos) << told[0].message;
}

struct SettingCase {
  const char* name;
  std::string value;         // "@" stands for the test's folder
  const char* problem_part;  // "" when the setting is usable
};

// The fixture supplies the folder and WithParamInterface adds the parameter alone. TestWithParam
// would bring in testing::Test a second time.
class JsonLinesSetting : public JsonLinesFile, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(JsonLinesSetting, IsCheckedBeforeTheRun) {
  std::string value = GetParam().value;
  // The values are made before SetUp has a folder, so the path goes in here: "@/weather.jsonl"
  // becomes weather.jsonl inside the test's folder.
  if (const auto at = value.find('@'); at != std::string::npos) value.replace(at, 1, folder_.string());
  const std::string problem = JsonLinesSettingProblem(value);
  // An empty part would be found in every message, so a usable setting needs the exact comparison
  // with "".
  if (*GetParam().problem_part == '\0') {
    EXPECT_EQ(problem, "");
  } else {
    EXPECT_NE(problem.find(GetParam().problem_part), std::string::npos) << problem;
  }
}

INSTANTIATE_TEST_SUITE_P(Values, JsonLinesSetting,
                         ::testing::Values(SettingCase{"NewFileInAFolder", "@/weather.jsonl", ""},
                                           SettingCase{"Empty", "", "is empty"},
                                           SettingCase{"AFolder", "@", "is a folder"},
                                           SettingCase{"NoSuchFolder", "@/missing/weather.jsonl", "does not exist"}),
                         [](const ::testing::TestParamInfo<SettingCase>& info) {
                           return std::string(info.param.name);
                         });

// The expected answer depends on how the tests are run: with the output in a pipe or a file "-"
// must be accepted, on a terminal it must be refused.
TEST(JsonLinesStandardOutput, IsRefusedOnlyWhenTheScreenIsDrawnOnIt) {
  const std::string problem = JsonLinesSettingProblem("-");
  EXPECT_EQ(problem.empty(), ::isatty(STDOUT_FILENO) == 0) << problem;
}

}  // namespace

// The JSON lines file: a line whole or not at all, a file that cannot be written is a problem
// that ends when it can, and a file moved away is written again at its path.
#include "outputs/jsonl_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_location.h"
#include "outputs/outputs.h"

namespace {

namespace fs = std::filesystem;

// Runs each test on files in a folder of its own, named after the process id and removed
// afterwards. Records made by Beacon go through JsonLinesOutput::Write, and the tests then look at
// both ends: the file, read back by Lines, and the notices gathered in reports_. Take hands over
// the notices gathered since the last Take, so where a test calls it decides which ones it counts.
class JsonLinesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("jsonl_test_" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left; a missing folder is no error
    // here.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A file that cannot be opened gives no lines, so a missing file and an empty one look alike. A
  // last piece without a line end still counts as a line.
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

TEST_F(JsonLinesFile, AFileMovedAwayIsWrittenAgainAtItsPath) {
  const fs::path file = folder_ / "weather.jsonl";
  JsonLinesOutput output(file.string());
  output.Write(Beacon("one"), reports_);
  // A rename leaves an open descriptor on the moved file, so an output that only kept its
  // descriptor would add "two" to weather.jsonl.1.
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
  // Here the path exists again, so checking that something is there is not enough: it must be the
  // same file the output has open.
  std::ofstream(file).close();
  output.Write(Beacon("two"), reports_);
  EXPECT_EQ(Lines(folder_ / "weather.jsonl.1").size(), 1u);
  const std::vector<std::string> lines = Lines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"line\":\"two\""), std::string::npos);
}

TEST_F(JsonLinesFile, AFolderThatIsGoneIsOneProblemUntilItIsBackEachTime) {
  // SetUp makes only folder_, so the parent "later" is missing and both writes fail at the open.
  const fs::path file = folder_ / "later" / "weather.jsonl";
  JsonLinesOutput output(file.string());
  output.Write(Beacon("lost 1"), reports_);
  output.Write(Beacon("lost 2"), reports_);
  std::vector<OutputNotice> told = reports_.Take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, OutputNotice::Kind::Problem);
  EXPECT_NE(told[0].message.find("cannot open"), std::string::npos) << told[0].message;
  EXPECT_NE(told[0].message.find("the beacon goes on"), std::string::npos) << told[0].message;

  fs::create_directories(file.parent_path());
  output.Write(Beacon("kept"), reports_);
  told = reports_.Take();
  // The write that succeeds reports the end of the problem and the loss: "lost 1" and "lost 2"
  // make 2, and "kept" is the one line in the file.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, OutputNotice::Kind::ProblemOver);
  EXPECT_NE(told[0].message.find("2 records were lost"), std::string::npos) << told[0].message;
  EXPECT_EQ(Lines(file).size(), 1u);

  // Gone again: the second outage counts its own record only.
  fs::remove_all(file.parent_path());
  output.Write(Beacon("lost 3"), reports_);
  fs::create_directories(file.parent_path());
  output.Write(Beacon("kept again"), reports_);
  told = reports_.Take();
  // No Take came between the failed write and the good one, so both notices are here in order. The
  // count is 1, not 3: it started afresh after the first outage.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].kind, OutputNotice::Kind::Problem);
  EXPECT_NE(told[1].message.find("writing again; 1 record was lost"), std::string::npos) << told[1].message;
}

// A file size limit stands for a full disk: the write stops in the middle of the line.
TEST_F(JsonLinesFile, ALineCutShortIsTakenBack) {
  const fs::path file = folder_ / "weather.jsonl";
  JsonLinesOutput output(file.string());
  output.Write(Beacon("first"), reports_);
  const auto size = static_cast<rlim_t>(fs::file_size(file));

  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // Going over the limit raises SIGXFSZ, which by default ends the process; ignored, it lets the
  // write fail with an error instead.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = before;
  // Leaves room for 20 bytes of a line that has over 200. Only the soft limit is lowered, so it
  // can be raised again without privileges.
  limited.rlim_cur = size + 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  output.Write(Beacon(std::string(200, 'x')), reports_);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  ::signal(SIGXFSZ, previous);

  EXPECT_EQ(fs::file_size(file), size) << "nothing of the long line is left";
  std::vector<OutputNotice> told = reports_.Take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].message.find("cannot write"), std::string::npos) << told[0].message;

  output.Write(Beacon("after"), reports_);
  const std::vector<std::string> lines = Lines(file);
  // The count alone would not show a leftover piece, which would merge with this line and still
  // make two; the size check above does.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("\"line\":\"after\""), std::string::npos) << lines[1];
  told = reports_.Take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].message.find("1 record was lost"), std::string::npos) << told[0].message;
}

// A FIFO nobody reads: --check says so, and the run's open never waits for a reader; a reader
// that comes, goes and comes back gets the records written while it is there.
TEST_F(JsonLinesFile, AFifoNobodyReadsIsSaidByTheCheckAndNeverHoldsTheOutput) {
  const fs::path fifo = folder_ / "weather.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv("METEOBCN_JSONL", fifo.c_str(), 1);
  ::setenv(ArchiveVariable, ArchiveOff, 1);
  int bad = 0;
  std::string said;
  for (const std::string& line : CheckOutputSettings(bad)) said += line + "\n";
  ::unsetenv("METEOBCN_JSONL");
  ::unsetenv(ArchiveVariable);
  EXPECT_NE(said.find("output METEOBCN_JSONL=\"" + fifo.string() + "\": \"" + fifo.string() +
                      "\": it is a FIFO that nobody reads; the run loses its records until a reader opens it\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(bad, 1);

  JsonLinesOutput output(fifo.string());
  // Written on a second thread, so that an open that blocks shows as a timeout and does not hang
  // the test.
  auto write = std::async(std::launch::async, [&] { output.Write(Beacon("nobody"), reports_); });
  if (write.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    // Opening the read end lets a blocked open for writing go on. It stays open until the write
    // has ended, because the future's destructor would otherwise wait forever, and a write without
    // a reader raises SIGPIPE.
    const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    write.wait();
    ::close(release);
    FAIL() << "the output waited in open() for a reader";
  }
  std::vector<OutputNotice> told = reports_.Take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, OutputNotice::Kind::Problem);
  EXPECT_NE(told[0].message.find("cannot open: it is a FIFO that nobody reads"), std::string::npos) << told[0].message;

  // One read is enough for a short record. With nothing to read, the non-blocking descriptor
  // returns an error or 0; both become an empty string, so the check fails and does not wait.
  const auto read_all = [](int fd) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  };
  // The reader must be there before the write, since the output's open fails while nobody reads.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  output.Write(Beacon("read"), reports_);
  EXPECT_NE(read_all(reader).find("\"line\":\"read\""), std::string::npos);
  told = reports_.Take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].message.find("writing again; 1 record was lost"), std::string::npos) << told[0].message;

  ::close(reader);
  // Writing to a FIFO whose reader has gone raises SIGPIPE, which would end the test process;
  // ignored, the write fails and "gone" is counted as lost.
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  output.Write(Beacon("gone"), reports_);
  ::signal(SIGPIPE, previous);
  reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  output.Write(Beacon("back"), reports_);
  EXPECT_NE(read_all(reader).find("\"line\":\"back\""), std::string::npos) << "opened again for the new reader";
  ::close(reader);
  told = reports_.Take();
  // "gone" began a new problem and "back" ended it. "nobody" was already counted in the outage
  // that "read" ended, so the loss is 1 again.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_NE(told[0].message.find("cannot write"), std::string::npos) << told[0].message;
  EXPECT_NE(told[1].message.find("writing again; 1 record was lost"), std::string::npos) << told[1].message;
}

struct SettingCase {
  const char* name;
  std::string value;         // "@" stands for the test's folder
  const char* problem_part;  // "" when the setting is usable
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from JsonLinesFile.
class JsonLinesSetting : public JsonLinesFile, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(JsonLinesSetting, IsCheckedBeforeTheRun) {
  std::string value = GetParam().value;
  // Only the first "@" is replaced, so "@/missing/weather.jsonl" becomes a path below the test's
  // folder, while the empty value stays empty.
  if (const auto at = value.find('@'); at != std::string::npos) value.replace(at, 1, folder_.string());
  const std::string problem = JsonLinesSettingProblem(value);
  // An empty text is found in every string, so a usable setting needs the exact comparison: a
  // search would pass whatever the problem said.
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
                           // The name becomes part of the test's name, so it must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST(JsonLinesStandardOutput, IsRefusedOnlyWhenTheScreenIsDrawnOnIt) {
  const std::string problem = JsonLinesSettingProblem("-");
  // What is expected depends on how the test is started: a problem when standard output is a
  // terminal, none when it goes to a file or pipe. One run checks one of the two.
  EXPECT_EQ(problem.empty(), ::isatty(STDOUT_FILENO) == 0) << problem;
}

}  // namespace

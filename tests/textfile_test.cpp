/*
 * Writes small files byte by byte into a temporary directory and checks what TextFile makes of
 * them: where lines end, which directory entry a name finds, and why an open is refused. The
 * fixture makes that directory current, so the tests use bare names and leave nothing behind. A
 * refused open must leave the object reading as an empty file, with the reason in OpenError, and
 * the same object must be able to open again. Paths given through SetFilePath are not tied to one
 * TextFile, so a test that sets one has to take it back.
 */
#include "platform/dos/textfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each test in a fresh directory of its own, made current.
class TextFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    // mkdtemp writes the final name over the X's in place, so it needs this writable string, which
    // afterwards holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "textfile-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    // Leave the directory before removing it, or the process would be left with a current
    // directory that no longer exists.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

  static void Write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps CR, LF and 0x1A as given. The temporary stream closes at the end of the
    // statement, so the bytes are in the file before a test opens it.
    std::ofstream(name, std::ios::binary) << bytes;
  }

  static std::vector<std::string> ReadAll(TextFile& file) {
    std::vector<std::string> lines;
    // The guard stops after 100 lines, so an AtEnd that stays false shows up as a failed
    // comparison, not as a hanging test.
    for (int guard = 0; !file.AtEnd() && guard < 100; ++guard) lines.push_back(file.ReadLine().Str());
    return lines;
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path directory_;
};

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

// GoogleTest finds this by overload and prints the case name in messages in place of the raw
// bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// The parameter comes through WithParamInterface because TestWithParam would bring in a second
// testing::Test base beside the one of TextFiles.
class LineEnds : public TextFiles, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineEnds, SplitTheFileIntoLines) {
  const LineCase& c = GetParam();
  Write("LINES.TXT", c.bytes);
  TextFile file;
  ASSERT_TRUE(file.Open("LINES.TXT"));
  EXPECT_EQ(ReadAll(file), c.lines);
  EXPECT_TRUE(file.ReadLine().Empty());  // past the end
  EXPECT_TRUE(file.AtEnd());
}

// 300 characters: the 45 y's would show up if the excess were kept or handed out as a line of its
// own.
const std::string LongLine = std::string(255, 'x') + std::string(45, 'y');

// CR, LF and CR LF each end one line, but LF CR ends two: "a\n\rb" gives a, an empty line and b. A
// last line needs no end, and an end at the very end of the file starts no further line. Only the
// complete three-byte mark is dropped from the start; two of its bytes stay as text.
INSTANTIATE_TEST_SUITE_P(
    TextFile, LineEnds,
    ::testing::Values(LineCase{"CarriageReturn", "one\rtwo\r", {"one", "two"}},
                      LineCase{"CarriageReturnLineFeed", "one\r\ntwo\r\n", {"one", "two"}},
                      LineCase{"LineFeed", "one\ntwo\n", {"one", "two"}},
                      LineCase{"Mixed", "a\rb\r\nc\nd", {"a", "b", "c", "d"}},
                      LineCase{"EmptyLinesKept", "a\n\n\r\rb\r\n\r\n", {"a", "", "", "", "b", ""}},
                      LineCase{"LineFeedCarriageReturnIsTwoEnds", "a\n\rb", {"a", "", "b"}},
                      LineCase{"EndMarkEndsTheFile",
                               "a\r\nb\x1A"
                               "c\r\nd\r\n",
                               {"a", "b"}},
                      LineCase{"EndMarkAfterLineEnd",
                               "a\r\n\x1A"
                               "junk",
                               {"a"}},
                      LineCase{"LongLineKeepsFirst255", LongLine + "\r\nnext\r\n", {std::string(255, 'x'), "next"}},
                      LineCase{"EmptyFile", "", {}},
                      LineCase{"ByteOrderMarkIsNoText",
                               "\xEF\xBB\xBF"
                               "* comment\r\nCOM1\r\n",
                               {"* comment", "COM1"}},
                      LineCase{"ByteOrderMarkAlone", "\xEF\xBB\xBF", {}},
                      LineCase{"CodePageBytesAtTheStartStay",
                               "\xEF\xBB"
                               "x\r\n",
                               {"\xEF\xBB"
                                "x"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(TextFiles, NameIsFoundWhateverItsLetterCase) {
  Write("meteobcn.ini", "lower\r\n");
  TextFile file;
  ASSERT_TRUE(file.Open("METEOBCN.INI"));
  EXPECT_EQ(file.ReadLine().Str(), "lower");
  EXPECT_TRUE(file.OpenError().empty());
}

TEST_F(TextFiles, ExactNameIsPreferred) {
  Write("Meteobcn.Ini", "mixed\r\n");
  // Both names must exist side by side for the preference to show, which takes a file system that
  // tells letter case apart.
  Write("METEOBCN.INI", "exact\r\n");
  TextFile file;
  ASSERT_TRUE(file.Open("METEOBCN.INI"));
  EXPECT_EQ(file.ReadLine().Str(), "exact");
}

TEST_F(TextFiles, MissingFileReadsAsEmptyAndSaysWhy) {
  TextFile file;
  EXPECT_FALSE(file.Open("METEOBCN.INI"));
  EXPECT_EQ(file.OpenError(), "not found");
  EXPECT_TRUE(file.AtEnd());
  EXPECT_TRUE(file.ReadLine().Empty());
}

TEST_F(TextFiles, UnreadableFileSaysWhy) {
  // The name is asked for in lower case, so the directory must first be found by the search and
  // then refused for what it is.
  std::filesystem::create_directory("METEOBCN.INI");
  TextFile file;
  EXPECT_FALSE(file.Open("meteobcn.ini"));
  EXPECT_EQ(file.OpenError(), "is a directory");
  EXPECT_TRUE(file.AtEnd());
  if (geteuid() != 0) {  // root reads whatever the permissions
    Write("LOCKED.TXT", "secret\r\n");
    // Mode 0 takes the read permission from the owner as well, so the open itself fails.
    chmod("LOCKED.TXT", 0);
    EXPECT_FALSE(file.Open("LOCKED.TXT"));
    EXPECT_EQ(file.OpenError(), "Permission denied");
  }
}

// What is not a regular file is refused at once, without reading from it: /dev/zero never ends.
TEST_F(TextFiles, OnlyARegularFileIsRead) {
  std::filesystem::create_symlink("/dev/zero", "ZERO.INI");
  // /dev/null would read as a harmless empty file; it is refused all the same, so the kind of file
  // decides and not its content.
  std::filesystem::create_symlink("/dev/null", "NULL.INI");
  TextFile file;
  for (const char* name : {"ZERO.INI", "NULL.INI"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(file.Open(name));
    EXPECT_EQ(file.OpenError(), "not a regular file");
    EXPECT_TRUE(file.AtEnd());
  }
}

// A FIFO has no writer: an open that waited for one would never return. The writer here appears
// only while someone waits in the open, so a blocking open reads its line instead of failing.
TEST_F(TextFiles, FifoIsRefusedWithoutWaitingForAWriter) {
  ASSERT_EQ(mkfifo("METEOBCN.INI", 0600), 0);
  // Atomic because the main thread sets it while the writer polls it.
  std::atomic<bool> done = false;
  std::thread writer([&] {
    // The reader may close between this open and the write: an EPIPE then, not a SIGPIPE that
    // ends the test.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // The mask belongs to the calling thread, which is enough: a SIGPIPE raised by write goes to
    // the thread that wrote.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    while (!done) {
      // With O_NONBLOCK a write-only open of a FIFO fails at once while no reader has it open, so
      // a valid descriptor means that Open is holding the other end.
      const int fd = open("METEOBCN.INI", O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        const ssize_t wrote = write(fd, "COM1\n", 5);
        EXPECT_TRUE(wrote == 5 || (wrote < 0 && errno == EPIPE)) << wrote;
        close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  TextFile file;
  const bool opened = file.Open("METEOBCN.INI");
  // Must come before the join: if no reader ever appeared, this flag is all that ends the writer's
  // loop.
  done = true;
  writer.join();
  EXPECT_FALSE(opened);
  EXPECT_EQ(file.OpenError(), "not a regular file");
}

TEST_F(TextFiles, FileOfMoreThanOneMebibyteIsRefused) {
  constexpr std::size_t MiB = 1 << 20;
  const std::string line = std::string(99, 'x') + "\n";
  std::string whole;
  while (whole.size() + line.size() <= MiB) whole += line;
  // 10485 lines of 100 bytes make 1048500, so 76 y's fill up the 1048576 bytes.
  whole += std::string(MiB - whole.size(), 'y');  // exactly 1 MiB, its last line without an end
  Write("EXACT.TXT", whole);
  Write("OVER.TXT", whole + "z");
  TextFile file;
  ASSERT_TRUE(file.Open("EXACT.TXT"));
  std::size_t lines = 0;
  std::string last;
  for (; !file.AtEnd() && lines < MiB; ++lines) last = file.ReadLine().Str();
  // The 10485 full lines and the unfinished one: 10486.
  EXPECT_EQ(lines, MiB / line.size() + 1);
  EXPECT_EQ(last, std::string(MiB % line.size(), 'y'));
  EXPECT_FALSE(file.Open("OVER.TXT"));
  EXPECT_EQ(file.OpenError(), "larger than 1 MiB");
}

TEST_F(TextFiles, ReopenAfterFailureWorksAndCloseEndsReading) {
  TextFile file;
  EXPECT_FALSE(file.Open("A.TXT"));
  Write("A.TXT", "a\r\nb\r\n");
  ASSERT_TRUE(file.Open("a.txt"));
  EXPECT_TRUE(file.OpenError().empty());
  EXPECT_EQ(file.ReadLine().Str(), "a");
  // Line b is still unread, so the end seen below comes from Close and not from the file.
  file.Close();
  EXPECT_TRUE(file.AtEnd());
  EXPECT_TRUE(file.ReadLine().Empty());
}

}  // namespace

namespace {

TEST_F(TextFiles, AFileGivenAnotherPathIsReadThereWhateverTheNamesCase) {
  std::filesystem::create_directory("etc");
  Write("etc/station.ini", "placed\n");
  Write("METEOBCN.INI", "here\n");
  SetFilePath("METEOBCN.INI", "etc/station.ini");
  TextFile file;
  EXPECT_TRUE(file.Open("meteobcn.ini"));
  EXPECT_EQ(ReadAll(file), std::vector<std::string>{"placed"});
  EXPECT_EQ(ShownFileName("METEOBCN.INI"), "etc/station.ini");
  EXPECT_EQ(ShownFileName("OTHER.TXT"), "OTHER.TXT");
  TextFile other;
  EXPECT_FALSE(other.Open("OTHER.TXT"));
  // An empty path takes the replacement back, and the name leads to the file in the current
  // directory again. Without this the setting would outlast the test.
  SetFilePath("METEOBCN.INI", "");
  EXPECT_TRUE(file.Open("METEOBCN.INI"));
  EXPECT_EQ(ReadAll(file), std::vector<std::string>{"here"});
}

}  // namespace

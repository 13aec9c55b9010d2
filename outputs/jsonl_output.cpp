/*
 * Writes each record as one line of JSON to a file, a FIFO or standard output. Write has
 * EnsureOpen make the descriptor ready and Append put the line out. A failure closes a file's
 * descriptor, so the next record starts with a fresh open. A run of failures is reported once,
 * when it begins, and its count of lost records when a write succeeds again. The two functions at
 * the end judge a setting before any output is made.
 */
#include "outputs/jsonl_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "outputs/record_json.h"

namespace {

constexpr const char* StandardOutput = "-";
constexpr const char* NobodyReads = "it is a FIFO that nobody reads";

std::string ErrorText(int error) { return std::strerror(error); }

// Ends in the verb for the caller to go on after: "1 record was", "3 records were".
std::string RecordsCount(unsigned long count) {
  return std::to_string(count) + (count == 1 ? " record was" : " records were");
}

}  // namespace

JsonLinesOutput::JsonLinesOutput(std::string path) : path_(std::move(path)) {
  if (path_ == StandardOutput) fd_ = STDOUT_FILENO;
}

JsonLinesOutput::~JsonLinesOutput() {
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
}

std::string JsonLinesOutput::Name() const {
  return "JSON lines " + (path_ == StandardOutput ? std::string("on standard output") : path_);
}

bool JsonLinesOutput::EnsureOpen(std::string& error) {
  if (path_ == StandardOutput) return true;
  if (fd_ >= 0) {
    struct stat at_path {};
    // Device and inode together identify a file. After a rename the path leads to no file or to
    // another one, so the old descriptor is given up and the path opened anew.
    if (::stat(path_.c_str(), &at_path) == 0 && at_path.st_dev == device_ && at_path.st_ino == inode_) return true;
    ::close(fd_);
    fd_ = -1;
  }
  // Not blocking in the open: a FIFO nobody reads would hold the output's thread there for good.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  struct stat opened {};
  // F_SETFL replaces the status flags: O_NONBLOCK goes, so that writes to a full FIFO wait, and
  // O_APPEND has to be named again to stay.
  if (fd_ < 0 || ::fstat(fd_, &opened) != 0 || ::fcntl(fd_, F_SETFL, O_APPEND) != 0) {
    error = "cannot open: " + (errno == ENXIO ? std::string(NobodyReads) : ErrorText(errno));
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }
  device_ = opened.st_dev;
  inode_ = opened.st_ino;
  return true;
}

// Whole or not at all: a short write (a full disk) is taken back.
bool JsonLinesOutput::Append(const std::string& line, std::string& error) {
  // Stays -1 for a FIFO too, which cannot seek; nothing is taken back there.
  const off_t before = path_ == StandardOutput ? -1 : ::lseek(fd_, 0, SEEK_END);
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The text is made before ftruncate, which may change errno. A write of 0 bytes counts as a
      // full disk.
      error = "cannot write: " + ErrorText(n < 0 ? errno : ENOSPC);
      // With 120 of 200 bytes written before the disk is full, the file is cut back to its length
      // before the line.
      if (done > 0 && before >= 0 && ::ftruncate(fd_, before) != 0) error += " (a part of a line is left)";
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void JsonLinesOutput::Write(const Record& record, OutputReports& reports) {
  std::string error;
  const bool opened = EnsureOpen(error);
  if (opened && Append(RecordJson(record) + "\n", error)) {
    if (failing_) {
      reports.ProblemOver(Name() + ": writing again; " + RecordsCount(lost_) + " lost");
      failing_ = false;
      lost_ = 0;
    }
    return;
  }
  // Opened again for the next record: the reader of a FIFO that went away may be back.
  if (opened && fd_ != STDOUT_FILENO) {
    ::close(fd_);
    fd_ = -1;
  }
  ++lost_;
  if (!failing_) {
    reports.Problem(Name() + ": " + error + "; the records are lost until it can be written, the beacon goes on");
    failing_ = true;
  }
}

std::string JsonLinesSettingProblem(const std::string& value) {
  if (value.empty()) return "is empty: expected a file's path, or - for standard output";
  if (value == StandardOutput) {
    return ::isatty(STDOUT_FILENO) ? "- is standard output, which is the terminal the screen is drawn on" : "";
  }
  const std::filesystem::path path(value);
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return "\"" + value + "\" is a folder: expected a file's path";
  // A bare name such as "log.jsonl" has no parent path and belongs to the current folder.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  if (!std::filesystem::is_directory(folder, ignored)) return "the folder \"" + folder.string() + "\" does not exist";
  // An existing file must itself be writable; a new one needs a folder that can be written and
  // entered.
  if (std::filesystem::exists(path, ignored) ? ::access(value.c_str(), W_OK) != 0
                                             : ::access(folder.c_str(), W_OK | X_OK) != 0) {
    return "\"" + value + "\" cannot be written: " + ErrorText(errno);
  }
  return "";
}

std::string JsonLinesPassingProblem(const std::string& value) {
  struct stat at_path {};
  if (value == StandardOutput || ::stat(value.c_str(), &at_path) != 0 || !S_ISFIFO(at_path.st_mode)) return "";
  // Without O_NONBLOCK this open would wait for a reader; with it, a FIFO without one fails at
  // once with ENXIO.
  const int fd = ::open(value.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    ::close(fd);
    return "";
  }
  if (errno != ENXIO) return "\"" + value + "\" cannot be written: " + ErrorText(errno);
  return "\"" + value + "\": " + NobodyReads + "; the run loses its records until a reader opens it";
}

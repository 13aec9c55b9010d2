/*
 * Keeps one number from 0 to 999 in a small text file and reads it back. The path comes from the
 * archive setting, and reading turns each failure into a problem text beside an empty number.
 * Write passes new numbers to Store, which replaces the file by way of a ".new" neighbour. The
 * last stored number and a failing flag decide when to write and when to report.
 */
#include "outputs/telemetry_sequence.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "archive/archive_location.h"

namespace {

constexpr int SequenceMost = 999;
constexpr std::size_t FileMost = 16;  // "999\n" and room for a stray blank

}  // namespace

std::string TelemetrySequencePath() {
  std::string archive = ArchivePathSetting();
  if (archive == ArchiveOff) archive = DefaultArchivePath();
  // Without this return the parent of an empty path is empty too, and the result would be a bare
  // file name in the working directory.
  if (archive.empty()) return "";
  return (std::filesystem::path(archive).parent_path() / TelemetrySequenceFileName).string();
}

StoredSequence ReadTelemetrySequence(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return {std::nullopt, path + ": cannot be read: " + std::strerror(errno)};
  }
  std::string text(FileMost + 1, '\0');
  const ssize_t got = ::read(fd, text.data(), text.size());
  // Kept before close, which may overwrite errno.
  const int read_error = errno;
  ::close(fd);
  if (got < 0) return {std::nullopt, path + ": cannot be read: " + std::strerror(read_error)};
  text.resize(static_cast<std::size_t>(got));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  int sequence = -1;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, sequence);
  // "007" reads as 7; "12a" stops before the end and "1000" exceeds the range, so both are
  // refused.
  if (text.empty() || error != std::errc{} || rest != end || sequence < 0 || sequence > SequenceMost) {
    return {std::nullopt, path + ": holds no sequence number from 000 to 999"};
  }
  return {sequence, ""};
}

bool TelemetrySequenceOutput::Store(int sequence, std::string& error) const {
  std::error_code ignored;
  const std::filesystem::path path(path_);
  // A failure here is not reported by itself: the open below then fails and gives the reason.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  const std::string fresh = path_ + ".new";
  char text[8];
  const int length = std::snprintf(text, sizeof text, "%03d\n", sequence);
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
  // The sync comes before the rename, so the final name is not given to data still waiting for the
  // disk.
  bool stored = fd >= 0 && ::write(fd, text, static_cast<std::size_t>(length)) == length && ::fsync(fd) == 0;
  if (!stored) error = std::strerror(errno);
  if (fd >= 0 && ::close(fd) != 0 && stored) {
    error = std::strerror(errno);
    stored = false;
  }
  if (stored && ::rename(fresh.c_str(), path_.c_str()) != 0) {
    error = std::strerror(errno);
    stored = false;
  }
  if (!stored) ::unlink(fresh.c_str());
  return stored;
}

void TelemetrySequenceOutput::Write(const Record& record, OutputReports& reports) {
  const auto* health = std::get_if<HealthRecord>(&record);
  // written_ starts at -1, so the first valid number is stored even if the file already holds it.
  if (health == nullptr || health->telemetry_sequence < 0 || health->telemetry_sequence == written_) return;
  std::string error;
  if (!Store(health->telemetry_sequence, error)) {
    // Only the first failure of a run is reported; written_ stays as it was, so the next health
    // record tries again.
    if (!failing_) {
      reports.Problem(Name() + ": cannot be written: " + error +
                      "; the telemetry goes on, and a restart may send numbers again");
    }
    failing_ = true;
    return;
  }
  written_ = health->telemetry_sequence;
  if (failing_) reports.ProblemOver(Name() + ": written again");
  failing_ = false;
}

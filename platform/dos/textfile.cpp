#include "platform/dos/textfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr int CarriageReturn = '\r';
constexpr int LineFeed = '\n';
constexpr int EndOfFileMark = 0x1A;
// A settings file is a few hundred bytes: anything bigger is no such file, and a file that grows
// while it is read (or a device that never ends) is not read past this.
constexpr long MaxFileBytes = 1L << 20;

bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  return *a == *b;
}

// The directory entry of the current directory that matches name whatever its letter case.
std::string FindIgnoringCase(const char* name) {
  struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
  };
  const std::unique_ptr<DIR, DirCloser> dir(opendir("."));
  if (!dir) return {};
  while (const dirent* entry = readdir(dir.get())) {
    if (SameIgnoringCase(entry->d_name, name)) return entry->d_name;
  }
  return {};
}

// The one file the command line may place elsewhere, and its path.
std::string PlacedName;
std::string PlacedPath;

int OpenForReading(const char* name) { return open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }

// Why the open file is not read (empty: it is).
std::string RefusalOf(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return std::strerror(errno);
  if (S_ISDIR(status.st_mode)) return "is a directory";
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  if (status.st_size > MaxFileBytes) return "larger than 1 MiB";
  return {};
}

}  // namespace

void SetFilePath(const char* name, std::string path) {
  PlacedName = name;
  PlacedPath = std::move(path);
}

std::string ShownFileName(const char* name) {
  return !PlacedPath.empty() && SameIgnoringCase(name, PlacedName.c_str()) ? PlacedPath : std::string(name);
}

bool TextFile::Open(const char* name) {
  Close();
  open_error_.clear();
  if (name == nullptr || *name == '\0') {
    open_error_ = "no file name";
    return false;
  }
  if (!PlacedPath.empty() && SameIgnoringCase(name, PlacedName.c_str())) name = PlacedPath.c_str();
  // O_NONBLOCK: a FIFO or a terminal must not hold the open; only a regular file is read.
  int fd = OpenForReading(name);
  // DOS names have no letter case: try the directory's own spelling of the name.
  if (fd < 0 && errno == ENOENT && std::strchr(name, '/') == nullptr) {
    const std::string found = FindIgnoringCase(name);
    if (!found.empty()) fd = OpenForReading(found.c_str());
    if (found.empty()) errno = ENOENT;
  }
  if (fd < 0) {
    open_error_ = errno == ENOENT ? "not found" : std::strerror(errno);
    return false;
  }
  open_error_ = RefusalOf(fd);
  std::FILE* file = open_error_.empty() ? fdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    if (open_error_.empty()) open_error_ = std::strerror(errno);
    close(fd);
    return false;
  }
  file_.reset(file);
  left_ = MaxFileBytes;
  ended_ = false;
  SkipByteOrderMark();
  return true;
}

// Editors on other systems may put the UTF-8 byte-order mark in front of the first line; it is
// no text of the file, and left there it would turn the first line into another one.
void TextFile::SkipByteOrderMark() {
  constexpr unsigned char ByteOrderMark[] = {0xEF, 0xBB, 0xBF};
  for (const unsigned char expected : ByteOrderMark) {
    if (Next() != expected) {
      std::rewind(file_.get());
      left_ = MaxFileBytes;
      return;
    }
  }
}

int TextFile::Next() {
  if (left_ <= 0) return EOF;
  --left_;
  return std::getc(file_.get());
}

void TextFile::Unread(int c) {
  ++left_;
  std::ungetc(c, file_.get());
}

bool TextFile::AtEnd() {
  if (ended_ || !file_) return true;
  const int next = Next();
  if (next == EOF || next == EndOfFileMark) {
    ended_ = true;
    return true;
  }
  Unread(next);
  return false;
}

Text TextFile::ReadLine() {
  Text line;
  if (AtEnd()) return line;
  for (;;) {
    const int c = Next();
    if (c == EOF || c == EndOfFileMark) {
      ended_ = true;
      break;
    }
    if (c == LineFeed) break;
    if (c == CarriageReturn) {
      const int next = Next();
      if (next != LineFeed && next != EOF) Unread(next);
      break;
    }
    line += static_cast<char>(c);  // Text keeps the first 255 and drops the rest
  }
  return line;
}

void TextFile::Close() {
  file_.reset();
  ended_ = true;
}

#include "platform/dos/textfile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr int CarriageReturn = '\r';
constexpr int LineFeed = '\n';
constexpr int EndOfFileMark = 0x1A;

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

}  // namespace

bool TextFile::Open(const char* name) {
  Close();
  open_error_.clear();
  if (name == nullptr || *name == '\0') {
    open_error_ = "no file name";
    return false;
  }
  std::FILE* file = std::fopen(name, "rb");
  // DOS names have no letter case: try the directory's own spelling of the name.
  if (file == nullptr && errno == ENOENT && std::strchr(name, '/') == nullptr) {
    const std::string found = FindIgnoringCase(name);
    if (!found.empty()) file = std::fopen(found.c_str(), "rb");
    if (found.empty()) errno = ENOENT;
  }
  if (file == nullptr) {
    open_error_ = errno == ENOENT ? "not found" : std::strerror(errno);
    return false;
  }
  file_.reset(file);
  struct stat status{};
  if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    file_.reset();
    open_error_ = "is a directory";
    return false;
  }
  ended_ = false;
  SkipByteOrderMark();
  return true;
}

// Editors on other systems may put the UTF-8 byte-order mark in front of the first line; it is
// no text of the file, and left there it would turn the first line into another one.
void TextFile::SkipByteOrderMark() {
  constexpr unsigned char ByteOrderMark[] = {0xEF, 0xBB, 0xBF};
  std::FILE* file = file_.get();
  for (const unsigned char expected : ByteOrderMark) {
    if (std::getc(file) != expected) {
      std::rewind(file);
      return;
    }
  }
}

bool TextFile::AtEnd() {
  if (ended_ || !file_) return true;
  const int next = std::getc(file_.get());
  if (next == EOF || next == EndOfFileMark) {
    ended_ = true;
    return true;
  }
  std::ungetc(next, file_.get());
  return false;
}

Text TextFile::ReadLine() {
  Text line;
  if (AtEnd()) return line;
  std::FILE* file = file_.get();
  for (;;) {
    const int c = std::getc(file);
    if (c == EOF || c == EndOfFileMark) {
      ended_ = true;
      break;
    }
    if (c == LineFeed) break;
    if (c == CarriageReturn) {
      const int next = std::getc(file);
      if (next != LineFeed && next != EOF) std::ungetc(next, file);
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

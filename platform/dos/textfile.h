// Text files for reading, as DOS gave them. A missing or unreadable file reads as an empty one.
// Lines end at CR, CR LF or LF; the byte 0x1A ends the file; the name is found in the current
// directory whatever its letter case. Only a regular file of at most 1 MiB is read.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "common/text.h"

// Where DOS finds a file: name in the current directory, unless the command line gave the file
// another path (meteobcn --config PATH).
void SetFilePath(const char* name, std::string path);
// The name as a message should show it: the path it was given, else the name itself.
std::string ShownFileName(const char* name);

class TextFile {
 public:
  // Opens name for reading; false (and an empty file) when it cannot be found or read.
  bool Open(const char* name);
  // The next line, first 255 characters kept, the rest of the line skipped; empty past the end.
  Text ReadLine();
  bool AtEnd();
  void Close();
  // Why the last Open failed, in plain words ("not found", "not a regular file", "larger than 1 MiB",
  // the system error); empty when it worked.
  const std::string& OpenError() const { return open_error_; }

 private:
  void SkipByteOrderMark();
  // The file's next byte, EOF once 1 MiB has been read; Unread gives one back.
  int Next();
  void Unread(int c);

  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::string open_error_;
  bool ended_ = true;
  long left_ = 0;  // bytes that may still be read
};

// The JSON lines output: one JSON object a line for each record (outputs/record_json.h), appended
// to a file, or written to standard output.
#pragma once

#include <sys/types.h>

#include <string>

#include "outputs/output.h"

class JsonLinesOutput final : public Output {
 public:
  // path "-": standard output.
  explicit JsonLinesOutput(std::string path);
  ~JsonLinesOutput() override;
  JsonLinesOutput(const JsonLinesOutput&) = delete;
  JsonLinesOutput& operator=(const JsonLinesOutput&) = delete;

  std::string Name() const override;
  void Write(const Record& record, OutputReports& reports) override;

 private:
  // Open at the path, and the file at the path still the one open (a rotation moves it away).
  bool EnsureOpen(std::string& error);
  bool Append(const std::string& line, std::string& error);

  std::string path_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool failing_ = false;
  unsigned long lost_ = 0;
};

// The setting's problem for --check and the start ("" when it is usable): "-" needs a standard
// output that is not the terminal; a path needs a folder where the file can be written.
std::string JsonLinesSettingProblem(const std::string& value);
// For --check, what the run would live through: a FIFO that nobody reads.
std::string JsonLinesPassingProblem(const std::string& value);

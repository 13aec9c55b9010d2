// The telemetry's sequence number kept across restarts: a small file beside the archive, written
// on an output's thread after each report, so that the main loop never waits for the disk.
#pragma once

#include <optional>
#include <string>

#include "outputs/output.h"

constexpr const char* TelemetrySequenceFileName = "telemetry_sequence";

// Beside the archive METEOBCN_ARCHIVE names, or the default archive when it is off; "" when
// there is no such folder (no home).
std::string TelemetrySequencePath();

// What the file holds: the number of the last report sent; none when there is no file. problem:
// a file that cannot be read or holds no number from 0 to 999 (then none too).
struct StoredSequence {
  std::optional<int> last;
  std::string problem;
};
StoredSequence ReadTelemetrySequence(const std::string& path);

// Writes the number of each health record's report that differs from the last one written, as
// "NNN" and a line end, into a new file renamed over the old, so that a cut leaves one or the other.
class TelemetrySequenceOutput final : public Output {
 public:
  explicit TelemetrySequenceOutput(std::string path) : path_(std::move(path)) {}
  std::string Name() const override { return "telemetry sequence " + path_; }
  void Write(const Record& record, OutputReports& reports) override;

 private:
  bool Store(int sequence, std::string& error) const;

  std::string path_;
  int written_ = -1;
  bool failing_ = false;
};

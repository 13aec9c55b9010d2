// In-process helpers for the configuration tests: a scratch directory to hold METEOBCN.INI,
// file text from lines, the screen read back as text, and a fresh machine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sim/scenario.h"
#include "sim/simulated_machine.h"

// A new empty directory made current for its lifetime; the previous one is restored after.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Writes METEOBCN.INI in the current directory, byte for byte.
void WriteConfigFile(const std::string& contents);
// Each line followed by line_end.
std::string JoinLines(const std::vector<std::string>& lines, const std::string& line_end);

// Screen row text of columns first..last, as stored.
std::string ScreenText(int row, int first, int last);
// The whole row without its trailing blanks.
std::string ScreenLine(int row);
// The same for a row of a scenario's last screen.
std::string ScreenLine(const ScenarioResult& result, int row);

// A PC just powered on, in simulation mode and with no links, a blank memory screen, and the
// serial driver as at program start.
void StartFreshMachine();

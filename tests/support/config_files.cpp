/*
 * Gives a test its own working directory and a fresh simulated machine, and reads screens back as
 * text. WriteConfigFile writes to whatever directory is current, so a ScratchDirectory has to
 * exist first to keep the file out of the real one. Rows come from the live screen or from a
 * scenario's result, and both go through the same trimming.
 */
#include "tests/support/config_files.h"

#include <stdlib.h>

#include <array>
#include <fstream>
#include <stdexcept>

#include "config/configuration.h"
#include "core/system_state.h"
#include "platform/dos/console.h"
#include "platform/host/notice.h"
#include "platform/pc/machine.h"
#include "serial/serial.h"
#include "sim/memory_console.h"
#include "sim/scripted_keys.h"
#include "sim/simulated_clock.h"

ScratchDirectory::ScratchDirectory() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "meteobcn-config-XXXXXX").string();
  // mkdtemp replaces the X's in pattern's own buffer, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // Leave the directory before deleting it; the error code keeps a failed cleanup from throwing
  // out of the destructor.
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteConfigFile(const std::string& contents) { std::ofstream(ConfigFileName, std::ios::binary) << contents; }

std::string JoinLines(const std::vector<std::string>& lines, const std::string& line_end) {
  std::string text;
  for (const std::string& line : lines) text += line + line_end;
  return text;
}

std::string ScreenText(int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) text += ScreenCell(column, row).character;
  return text;
}

namespace {

std::string WithoutTrailingBlanks(std::string text) {
  // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

std::string ScreenLine(int row) { return WithoutTrailingBlanks(ScreenText(row, 1, ScreenColumns)); }

std::string ScreenLine(const ScenarioResult& result, int row) { return WithoutTrailingBlanks(result.Row(row)); }

void StartFreshMachine() {
  // Before the new machine: the ports a test installed are removed from the machine it had.
  ResetSystemState();
  ResetMachine(DefaultPollTickNs);
  UseMemoryConsole();
  SerialStartup();
}

// The command line of meteobcn: no argument runs the beacon; --help, --version and --check answer
// and end without touching a port; --config PATH names the configuration file for the run or the
// check; anything else is a usage error.
#pragma once

#include <string>

enum class ProgramMode { Run, Help, Version, Check, UsageError };

struct ProgramOptions {
  ProgramMode mode = ProgramMode::Run;
  std::string error;        // for UsageError: one line, without the program's name
  std::string config_path;  // empty: METEOBCN.INI in the working directory
};

ProgramOptions ParseOptions(int argc, const char* const* argv);

std::string HelpText();
std::string VersionText();  // "meteobcn <version>"
// The one-line message of a usage error, with the program's name and where the options are listed.
std::string UsageErrorText(const std::string& error);

// Exit codes of the options, beside the run's own (0 after Esc, 255 after a break).
constexpr int ExitCheckFellBack = 1;
constexpr int ExitUsage = 2;
// --check found nothing wrong in the settings, only what the run lives through: a device not
// plugged in, a name that does not resolve, a device this user may not open.
constexpr int ExitCheckWarning = 3;

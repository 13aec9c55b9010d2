// What the simulators' command lines and main loops have in common: the walk over the options,
// whole numbers in a range, the file that receives the port's path, and the stop signals.
#pragma once

#include <charconv>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simport {

// The whole of text as a number from low to high; false (value untouched) for anything else.
template <typename Number>
bool ParseNumber(const std::string& text, Number low, Number high, Number& value) {
  Number parsed{};
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (problem != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

// Hands each option to take: a flag with an empty value, an option of valued with the argument
// after it. --help and -h set help. An unknown option or a missing value ends the walk with an
// error naming it; so does take returning false (it sets error itself).
using OptionTaker = std::function<bool(const std::string& option, const std::string& value)>;
bool WalkOptions(const std::vector<std::string>& args, std::initializer_list<std::string_view> flags,
                 std::initializer_list<std::string_view> valued, bool& help, std::string& error,
                 const OptionTaker& take);

// Writes path and a line end to file; false with a message on standard error.
bool WritePathFile(const char* tool, const std::string& file, const std::string& path);

// Set once SIGINT, SIGTERM or SIGHUP came; the main loop ends at its next turn.
bool StopRequested();

// A simulator's main: the options (a bad one: message, exit 2), --help (usage, exit 0), then the
// stop signals are caught, SIGPIPE ignored, and run gives the exit code.
void CatchStopSignals();
template <typename Options>
int ToolMain(const char* tool, int argc, char** argv,
             std::optional<Options> (*parse)(const std::vector<std::string>&, std::string&), std::string (*usage)(),
             int (*run)(const Options&)) {
  std::string error;
  const std::optional<Options> options = parse(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::cerr << tool << ": " << error << "\n";
    return 2;
  }
  if (options->help) {
    std::cout << usage();
    return 0;
  }
  CatchStopSignals();
  return run(*options);
}

}  // namespace simport

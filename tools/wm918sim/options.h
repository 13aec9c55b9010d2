// Command-line options of wm918sim.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "tools/wm918sim/model.h"

namespace wm918sim {

struct Options {
  enum class Output { Pty, Device, StandardOutput };
  Output output = Output::Pty;
  std::string device;
  std::string path_file;  // where to write the pseudo-terminal's path (besides standard output)
  Scenario scenario = Scenario::Normal;
  std::uint32_t seed = 1;
  int duration_s = 0;                // 0: until stopped
  std::optional<std::time_t> start;  // station clock at the start; nullopt: now
  bool help = false;
};

// Nullopt with a message naming the option and the problem.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

// "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS", local time; nullopt for anything else or a date
// that does not exist.
std::optional<std::time_t> ParseStart(const std::string& text);

std::string Usage();

}  // namespace wm918sim

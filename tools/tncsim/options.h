// Command-line options of tncsim.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tncsim {

struct Options {
  std::string device;     // empty: a new pseudo-terminal
  int baud = 9600;        // for a device
  std::string path_file;  // where to write the pseudo-terminal's path (besides standard output)
  std::string log_file;   // transmitted packets; empty: standard output
  std::string play_file;  // heard packets to pass to the program
  int play_interval_s = 20;
  bool trace = false;  // the dialogue on standard error
  bool help = false;
};

// Nullopt with a message naming the option and the problem.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

std::string Usage();

}  // namespace tncsim

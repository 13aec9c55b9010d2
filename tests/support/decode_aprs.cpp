/*
 * Hands the packets to decode_aprs in a temporary file named after the process id, and collects
 * its output and error messages through a pipe.
 */
#include "tests/support/decode_aprs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

bool HaveDecodeAprs() { return std::system("command -v decode_aprs >/dev/null 2>&1") == 0; }

std::string DecodeAprs(const std::vector<std::string>& packets) {
  const std::string input = testing::TempDir() + "decode_aprs_input_" + std::to_string(::getpid()) + ".txt";
  {
    // Closed at the end of this block, so every packet is on file before the command reads it.
    std::ofstream file(input);
    for (const std::string& packet : packets) file << packet << "\n";
  }
  const std::string command = "decode_aprs < " + input + " 2>&1";
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    ::pclose(pipe);
  }
  std::remove(input.c_str());
  return text;
}

// The outputs the environment asks for, chosen through one table (OutputKinds), each behind its own
// runner; the records of the system and of the platform fan out to all of them.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/output.h"

// A setting that goes with an output's variable (a password, a CA file), checked beside it.
struct OutputSetting {
  std::string_view variable;
  std::string (*problem)(const std::string& value);
  bool secret;
};

// One kind of output: the variable that turns it on, and what it makes of the value.
struct OutputKind {
  std::string_view variable;
  std::string_view form;  // what it writes and what the value looks like, for --help
  // "" when the value can be used; otherwise why not, said after the variable and its value.
  std::string (*problem)(const std::string& value);
  std::unique_ptr<Output> (*make)(const std::string& value);
  bool secret;  // the value is never shown
  // Settings that go with it; one with a problem leaves the output off too.
  std::span<const OutputSetting> companions{};
  // The value as it is shown (a secret part masked); nullptr: as it is.
  std::string (*shown)(const std::string& value) = nullptr;
  // The value when the variable is not set; nullptr: the output is then off.
  std::string (*fallback)() = nullptr;
  // The value that turns the output off ("": none).
  std::string_view off{};
  // A problem of the moment that the run lives through, writing again once it is over (a file
  // that cannot be written yet): --check says it, the start leaves the output on. nullptr: none.
  std::string (*passing_problem)(const std::string& value) = nullptr;
};
const std::vector<OutputKind>& OutputKinds();

// One line of --check for each output setting in the environment, and for each default in force;
// bad counts those with a problem.
std::vector<std::string> CheckOutputSettings(int& bad);

// Starts the outputs of the environment (a setting with a problem is a notice, and that output is
// left out). threaded: each on its own thread; otherwise every record is written as it comes. At
// every end of the program the outputs get OutputEndMs to write what they hold.
void StartOutputs(bool threaded);
// Starts one output: of a kind of the table (its variable), or of one of its own.
void StartOutput(std::unique_ptr<Output> output, bool threaded, std::string_view kind = {});
// The record to every output.
void HandToOutputs(const Record& record);
void HandStatusToOutputs(const StatusRecord& record);
// What the outputs tell of themselves now: the archive on and writing, a lasting problem of any.
void ReadOutputsHealth(HostHealth& health);
// Each output finishes within OutputEndMs in all; run by the exit routine StartOutputs registers.
void EndOutputs();
constexpr int OutputEndMs = 500;

// The TNC for whole-program scenarios: the TNC-2 model of devices/ on a scripted link, with a record of
// what it took. It starts in converse mode with ECHO OFF, as a TNC left running after an earlier
// set-up would, so that only its answers and heard traffic reach the TNC window.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "devices/tnc2/command_interpreter.h"
#include "sim/scenario.h"
#include "sim/simulated_machine.h"

constexpr std::uint64_t NoTncResetMs = std::numeric_limits<std::uint64_t>::max();

struct TncModelOptions {
  std::string banner;           // sent once, at the start of the first answer with a prompt
  std::string prompt = "cmd:";  // in place of the model's "cmd:" (a TNC with another prompt)
  // Machine time of a power-on or reset: from then on the TNC is in command mode with an empty line.
  // What it says then is for the script to deliver (the model answers only what it receives).
  std::uint64_t reset_at_ms = NoTncResetMs;
};

struct ReceivedLine {
  std::uint64_t at_ms;  // machine time of the line's CR
  std::string text;     // without the CR
};

class TncModel {
 public:
  explicit TncModel(TncModelOptions options = {});

  // Takes one byte from the program; returns what the TNC answers.
  std::string Receive(std::uint8_t byte, std::uint64_t at_ms = 0);

  bool InCommandMode() const { return tnc_.CurrentMode() == tnc2::CommandInterpreter::Mode::Command; }
  // Every command line as the program sent it (the wake-up's junk bytes too), in order.
  const std::vector<ReceivedLine>& Commands() const { return commands_; }
  // The text of every packet the TNC sent in converse mode.
  const std::vector<ReceivedLine>& Packets() const { return packets_; }

 private:
  TncModelOptions options_;
  tnc2::CommandInterpreter tnc_;
  bool banner_sent_ = false;
  bool reset_done_ = false;
  std::string line_;  // the command line so far, as sent
  std::vector<ReceivedLine> commands_;
  std::vector<ReceivedLine> packets_;
};

// A fresh model answering on a scripted link. The run happens in another process, so read what the
// TNC received afterwards with ReplayTnc.
Responder TncResponder(TncModelOptions options = {});
// The model's state after the bytes the program sent (ScenarioResult::sent of the TNC's port).
TncModel ReplayTnc(const std::vector<SentByte>& sent, TncModelOptions options = {});

// A busy channel that never pauses: monitored packets at nearly the full line speed of 9600 baud
// (9 characters every 10 ms) from from_ms up to to_ms, never a prompt among them.
std::vector<ScriptedBytes> ChannelFlood(std::uint64_t from_ms, std::uint64_t to_ms);

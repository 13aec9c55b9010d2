// A TNC-2's command interpreter as the beacon program meets it: "cmd:" prompts, a few commands,
// and converse mode, where each line ending in CR goes out as one packet.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "devices/tnc2/packet.h"

namespace tnc2 {

// Dialogue states:
//   Command  --"CONV"/"CONVERSE"/"K"--> Converse
//   Converse --Ctrl-C--> Command (answers with a prompt)
//   Command  --Ctrl-C--> Command (the line typed so far is dropped, a new prompt)
// In command mode every CR ends a command and is answered with text ending in "cmd:": the old
// value ("MYCALL was NOCALL"), the value asked for ("MONITOR ON"), "?bad" for a bad value (nothing
// changes) or "?EH" for a command it does not know.
class CommandInterpreter {
 public:
  enum class Mode { Command, Converse };

  struct Output {
    std::string reply;            // bytes back to the program: echo, answers, prompts
    std::vector<Packet> packets;  // the converse lines, as packets from MYCALL along UNPROTO
  };

  // A TNC-2 after power-on is in command mode with ECHO ON; one left running may be in either.
  explicit CommandInterpreter(Mode start = Mode::Command, bool echo = true);

  // Takes the bytes the program sent and says what the TNC does with them.
  Output Feed(std::string_view bytes);

  Mode CurrentMode() const { return mode_; }
  const std::string& MyCall() const;
  // Heard packets are passed to the program only while MONITOR is on.
  bool Monitoring() const { return Flag("MONITOR"); }
  // A packet of info from MYCALL to the UNPROTO destination along its digipeaters.
  Packet Unproto(std::string info) const;
  // The monitor-form address part of a transmitted packet: MYCALL>DEST[,DIGI...].
  std::string PacketHeader() const;

  // Longest command line and packet text kept; further characters are dropped.
  static constexpr std::size_t LineLimit = 256;

 private:
  enum class Kind { Call, Path, Flag, Value };
  struct Setting {
    const char* name;
    std::size_t shortest;  // the shortest abbreviation taken
    Kind kind;
    std::string value;
  };

  void CommandByte(unsigned char byte, Output& out);
  void ConverseByte(unsigned char byte, Output& out);
  // The answer to one command line (without the prompt); switches to converse mode on CONV.
  std::string Execute(const std::string& line);
  Setting* Find(const std::string& word);
  const std::string& Value(std::string_view name) const;
  bool Flag(std::string_view name) const;

  Mode mode_;
  std::string line_;
  std::vector<Setting> settings_;
};

}  // namespace tnc2

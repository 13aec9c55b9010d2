// A packet-radio TNC's text interface as the beacon program meets it: a command interpreter with
// "cmd:" prompts, and converse mode, where each line ending in CR goes out as one packet.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tncsim {

// Dialogue states:
//   Command  --"CONV"/"CONVERSE"/"K"--> Converse
//   Converse --Ctrl-C--> Command (answers with a prompt)
//   Command  --Ctrl-C--> Command (the line typed so far is dropped, a new prompt)
// In command mode every CR ends a command and is answered with text ending in "cmd:".
class Tnc {
 public:
  enum class Mode { Command, Converse };

  struct Output {
    std::string reply;                 // bytes back to the program: echo, answers, prompts
    std::vector<std::string> packets;  // transmitted packets in monitor form, CALL>DEST[,PATH]:text
  };

  Tnc();

  // The power-on greeting: the banner and the first prompt.
  static std::string Banner();

  // Takes the bytes the program sent and says what the TNC does with them.
  Output Feed(std::string_view bytes);

  Mode CurrentMode() const { return mode_; }
  const std::string& MyCall() const;
  // Heard packets are passed to the program only while MONITOR is on.
  bool Monitoring() const { return Flag("MONITOR"); }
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

  Mode mode_ = Mode::Command;
  std::string line_;
  std::vector<Setting> settings_;
};

// A well-formed AX.25 callsign as a TNC takes it: 1 to 6 letters or digits, optionally "-" and an
// SSID of 0 to 15.
bool ValidCallsign(std::string_view call);

}  // namespace tncsim

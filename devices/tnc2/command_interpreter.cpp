/*
 * Turns the bytes a host program sends into terminal replies and packets, one byte at a time. The
 * current mode picks the handler for each byte; both handlers gather text in the same line buffer,
 * and a CR ends it as a command or as a packet. Commands read and change one table of settings,
 * and echo, callsign and path are looked up there at each use, so a change counts at once.
 * Callsign and path are checked before they are stored, which lets the packet builder parse them
 * again without testing the result.
 */
#include "devices/tnc2/command_interpreter.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <utility>

namespace tnc2 {
namespace {

constexpr char CtrlC = 0x03;
constexpr char Backspace = 0x08;
constexpr char Delete = 0x7F;
constexpr char CarriageReturn = 0x0D;
constexpr const char* Prompt = "cmd:";
constexpr const char* LineEnd = "\r\n";

// The cast to unsigned char matters: toupper is undefined for a negative char other than EOF.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool Printable(unsigned char byte) { return byte >= 0x20 && byte != 0x7F; }

bool ValidCallsign(const std::string& call) { return ParseCallsign(call).has_value(); }

// "APRS VIA WIDE1-1,WIDE2-1" (VIA may be shortened to V): destination, then the digipeaters.
bool ParsePath(const std::string& text, std::string& destination, std::vector<std::string>& digis) {
  // Upper-casing first lets the path be typed in small letters. On failure destination and digis
  // may already be partly filled, so a caller must not use them.
  std::istringstream words(Upper(text));
  std::string word;
  if (!(words >> destination) || !ValidCallsign(destination)) return false;
  digis.clear();
  if (!(words >> word)) return true;
  if (word != "VIA" && word != "V") return false;
  // Joining the words turns "WIDE1-1, WIDE2-1" into "WIDE1-1,WIDE2-1". A blank does not replace
  // the comma: "WIDE1-1 WIDE2-1" becomes one item and is refused.
  std::string list, more;
  while (words >> more) list += more;  // blanks between the digipeaters are allowed
  std::istringstream items(list);
  std::string digi;
  while (std::getline(items, digi, ',')) {
    // An empty item between two commas fails the callsign check, and a ninth digipeater fails the
    // count.
    if (!ValidCallsign(digi) || digis.size() == MaxDigipeaters) return false;
    digis.push_back(digi);
  }
  // VIA with nothing after it is refused; a path without digipeaters is written without VIA.
  return !digis.empty();
}

}  // namespace

// The number is the shortest abbreviation taken. "M" finds MONITOR because MYCALL asks for two
// letters; a new entry must keep such prefixes distinct, as the first match in table order wins.
CommandInterpreter::CommandInterpreter(Mode start, bool echo)
    : mode_(start), settings_{{"MYCALL", 2, Kind::Call, "NOCALL"},   {"UNPROTO", 1, Kind::Path, "APRS"},
                              {"MONITOR", 1, Kind::Flag, "ON"},      {"ECHO", 1, Kind::Flag, echo ? "ON" : "OFF"},
                              {"BEACON", 1, Kind::Value, "EVERY 0"}, {"TXDELAY", 2, Kind::Value, "30"},
                              {"HBAUD", 2, Kind::Value, "1200"},     {"DIGIPEAT", 3, Kind::Flag, "OFF"},
                              {"PACLEN", 1, Kind::Value, "128"}} {}

const std::string& CommandInterpreter::Value(std::string_view name) const {
  // Only the names of the table above are asked for.
  return std::find_if(settings_.begin(), settings_.end(), [name](const Setting& s) { return s.name == name; })->value;
}

const std::string& CommandInterpreter::MyCall() const { return Value("MYCALL"); }

bool CommandInterpreter::Flag(std::string_view name) const { return Value(name) == "ON"; }

Packet CommandInterpreter::Unproto(std::string info) const {
  std::string destination;
  std::vector<std::string> digis;
  ParsePath(Value("UNPROTO"), destination, digis);  // the value was checked when it was set
  Packet packet{*ParseCallsign(MyCall()), *ParseCallsign(destination), {}, std::move(info)};
  // False because no digipeater has repeated a packet that is yet to be sent, so its monitor form
  // shows no asterisk.
  for (const std::string& digi : digis) packet.path.push_back({*ParseCallsign(digi), false});
  return packet;
}

std::string CommandInterpreter::PacketHeader() const {
  // With empty info the line ends in the colon, which is cut off: "NOCALL>APRS:" gives
  // "NOCALL>APRS".
  const std::string line = MonitorLine(Unproto({}));
  return line.substr(0, line.size() - 1);
}

CommandInterpreter::Output CommandInterpreter::Feed(std::string_view bytes) {
  Output out;
  for (const char c : bytes) {
    // The mode is tested for each byte because a CR or Ctrl-C may change it midway: "CONV", CR,
    // "hello", CR in one call yields one packet. An unfinished line waits for the next call.
    if (mode_ == Mode::Command) {
      CommandByte(static_cast<unsigned char>(c), out);
    } else {
      ConverseByte(static_cast<unsigned char>(c), out);
    }
  }
  return out;
}

void CommandInterpreter::CommandByte(unsigned char byte, Output& out) {
  if (byte == CtrlC) {
    line_.clear();
    out.reply += std::string(LineEnd) + Prompt;
  } else if (byte == CarriageReturn) {
    // The CR is echoed as it comes, before the command runs: ECHO OFF still ends the line it echoed,
    // and ECHO ON does not end one it never echoed.
    const bool echo = Flag("ECHO");
    const std::string answer = Execute(line_);
    line_.clear();
    if (echo) out.reply += LineEnd;
    if (!answer.empty()) out.reply += answer + LineEnd;
    // After CONV the mode is already Converse, so no prompt follows. An empty line gets the prompt
    // alone.
    if (mode_ == Mode::Command) out.reply += Prompt;
  } else if (byte == Backspace || byte == Delete) {
    if (!line_.empty()) {
      line_.pop_back();
      // Steps back, overwrites the character with a blank and steps back again. On an empty line
      // nothing is sent, so the prompt stays on the screen.
      if (Flag("ECHO")) out.reply += "\b \b";
    }
  } else if (byte >= 0x20 && byte < 0x7F && line_.size() < LineLimit) {
    // Commands are plain ASCII: a wake-up's junk bytes are not part of any.
    line_ += static_cast<char>(byte);
    if (Flag("ECHO")) out.reply += static_cast<char>(byte);
  }
}

// Unlike command mode, this takes bytes from 0x80 up as text and ignores Backspace and Delete.
// Ctrl-C drops a line not yet ended by CR instead of sending it.
void CommandInterpreter::ConverseByte(unsigned char byte, Output& out) {
  if (byte == CtrlC) {
    line_.clear();
    mode_ = Mode::Command;
    out.reply += std::string(LineEnd) + Prompt;
  } else if (byte == CarriageReturn) {
    if (Flag("ECHO")) out.reply += LineEnd;
    if (!line_.empty()) out.packets.push_back(Unproto(line_));
    line_.clear();
  } else if (Printable(byte) && line_.size() < LineLimit) {
    line_ += static_cast<char>(byte);
    if (Flag("ECHO")) out.reply += static_cast<char>(byte);
  }
}

CommandInterpreter::Setting* CommandInterpreter::Find(const std::string& word) {
  for (Setting& setting : settings_) {
    const std::string_view name = setting.name;
    if (word.size() >= setting.shortest && word.size() <= name.size() && name.substr(0, word.size()) == word)
      return &setting;
  }
  return nullptr;
}

std::string CommandInterpreter::Execute(const std::string& line) {
  const std::string text = Trim(line);
  if (text.empty()) return {};
  const std::size_t blank = text.find(' ');
  const std::string word = Upper(text.substr(0, blank));
  const std::string argument = blank == std::string::npos ? std::string() : Trim(text.substr(blank));

  // Tested before the table, from four letters up: "CONV" and "CONVER" match, while "CON" falls
  // through to "?EH".
  if (word == "K" || (word.size() >= 4 && std::string_view("CONVERSE").substr(0, word.size()) == word)) {
    mode_ = Mode::Converse;
    return {};
  }
  Setting* setting = Find(word);
  if (setting == nullptr) return "?EH";
  if (argument.empty()) return std::string(setting->name) + " " + setting->value;

  std::string value;
  switch (setting->kind) {
    case Kind::Call:
      value = Upper(argument);
      if (!ValidCallsign(value)) return "?bad";
      break;
    case Kind::Path: {
      std::string destination;
      std::vector<std::string> digis;
      if (!ParsePath(argument, destination, digis)) return "?bad";
      value = destination;
      // Rebuilds the path in one form that ParsePath can read again: "aprs v wide1-1, wide2-1" is
      // stored as "APRS VIA WIDE1-1,WIDE2-1".
      for (std::size_t i = 0; i < digis.size(); ++i) value += (i == 0 ? " VIA " : ",") + digis[i];
      break;
    }
    case Kind::Flag:
      value = Upper(argument);
      if (value == "YES") value = "ON";
      if (value == "NO") value = "OFF";
      if (value != "ON" && value != "OFF") return "?bad";
      break;
    case Kind::Value:
      // Kept as typed, without a check or a change of case.
      value = argument;
      break;
  }
  // Must be built before the assignment below, since it reports the old value.
  std::string answer = std::string(setting->name) + " was " + setting->value;
  setting->value = value;
  return answer;
}

}  // namespace tnc2

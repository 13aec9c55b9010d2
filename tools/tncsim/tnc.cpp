/*
 * Plays a TNC's text dialogue as a state machine that is fed byte by byte. Feed passes each byte
 * to the handler of the current mode; both handlers collect text in line_ and act on a CR. In
 * command mode the line goes to Execute, which reads or changes the settings table or switches to
 * converse mode; in converse mode it becomes a packet under the header built from MYCALL and
 * UNPROTO. Ctrl-C leads back to command mode. Replies and packets gather in one Output per call,
 * while mode, settings and an unfinished line last from one call to the next.
 */
#include "tools/tncsim/tnc.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace tncsim {
namespace {

constexpr char CtrlC = 0x03;
constexpr char Backspace = 0x08;
constexpr char Delete = 0x7F;
constexpr char CarriageReturn = 0x0D;
constexpr const char* Prompt = "cmd:";
constexpr const char* LineEnd = "\r\n";
constexpr std::size_t MaxDigipeaters = 8;

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Removes blanks only. For "  MYCALL " the first other character is at 2 and the last at 7, so 6
// characters remain.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Lets bytes from 0x80 up through, so converse text may hold UTF-8, while command mode takes ASCII
// only.
bool Printable(unsigned char byte) { return byte >= 0x20 && byte != 0x7F; }

// "APRS VIA WIDE1-1,WIDE2-1" (VIA may be shortened to V): destination, then the digipeaters.
bool ParsePath(const std::string& text, std::string& destination, std::vector<std::string>& digis) {
  std::istringstream words(Upper(text));
  std::string word;
  // The destination is overwritten even when the result is false, so callers pass local variables
  // and not stored settings.
  if (!(words >> destination) || !ValidCallsign(destination)) return false;
  digis.clear();
  if (!(words >> word)) return true;
  if (word != "VIA" && word != "V") return false;
  std::string list, more;
  while (words >> more) list += more;  // blanks between the digipeaters are allowed
  std::istringstream items(list);
  std::string digi;
  while (std::getline(items, digi, ',')) {
    // The size is tested before the push, so eight digipeaters pass and a ninth fails the whole
    // path.
    if (!ValidCallsign(digi) || digis.size() == MaxDigipeaters) return false;
    digis.push_back(digi);
  }
  // "APRS VIA" with nothing after it is refused.
  return !digis.empty();
}

}  // namespace

// One to six capital letters or digits, then optionally a dash and a number from 0 to 15. Lower
// case fails, so the callers apply Upper first.
bool ValidCallsign(std::string_view call) {
  const std::size_t dash = call.find('-');
  const std::string_view base = call.substr(0, dash);
  if (base.empty() || base.size() > 6) return false;
  if (!std::all_of(base.begin(), base.end(), [](char c) {
        return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
      }))
    return false;
  if (dash == std::string_view::npos) return true;
  const std::string_view ssid = call.substr(dash + 1);
  if (ssid.empty() || ssid.size() > 2 ||
      !std::all_of(ssid.begin(), ssid.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return false;
  // At most two digits get this far, so stoi cannot throw: "15" passes, "16" does not.
  return std::stoi(std::string(ssid)) <= 15;
}

// The number is the shortest abbreviation that Find accepts: "MY" means MYCALL, while "M" is too
// short for it and falls to MONITOR. The defaults are not checked, so they must already have the
// form that Execute would store: a valid path for UNPROTO, and ON or OFF for flags.
Tnc::Tnc()
    : settings_{{"MYCALL", 2, Kind::Call, "NOCALL"},   {"UNPROTO", 1, Kind::Path, "APRS"},
                {"MONITOR", 1, Kind::Flag, "ON"},      {"ECHO", 1, Kind::Flag, "ON"},
                {"BEACON", 1, Kind::Value, "EVERY 0"}, {"TXDELAY", 2, Kind::Value, "30"},
                {"HBAUD", 2, Kind::Value, "1200"},     {"DIGIPEAT", 3, Kind::Flag, "OFF"},
                {"PACLEN", 1, Kind::Value, "128"}} {}

std::string Tnc::Banner() {
  return std::string(LineEnd) + "tncsim TNC simulator" + LineEnd +
         "AX.25 text interface, commands: MYCALL "
         "UNPROTO MONITOR ECHO CONV" +
         LineEnd + Prompt;
}

const std::string& Tnc::Value(std::string_view name) const {
  // Only the names of the table above are asked for.
  return std::find_if(settings_.begin(), settings_.end(), [name](const Setting& s) { return s.name == name; })->value;
}

const std::string& Tnc::MyCall() const { return Value("MYCALL"); }

// Works because Execute stores flags as exactly ON or OFF.
bool Tnc::Flag(std::string_view name) const { return Value(name) == "ON"; }

// Parses the stored path anew for each packet. The result of ParsePath is not tested because
// Execute stores only paths that it accepted. "APRS VIA WIDE1-1,WIDE2-1" gives
// "NOCALL>APRS,WIDE1-1,WIDE2-1" with the default call.
std::string Tnc::PacketHeader() const {
  std::string destination;
  std::vector<std::string> digis;
  ParsePath(Value("UNPROTO"), destination, digis);
  std::string header = MyCall() + ">" + destination;
  for (const std::string& digi : digis) header += "," + digi;
  return header;
}

// The mode is looked up for each byte because a CR or Ctrl-C can change it within one chunk:
// "CONV\rhello\r" enters converse mode and then sends "NOCALL>APRS:hello".
Tnc::Output Tnc::Feed(std::string_view bytes) {
  Output out;
  for (const char c : bytes) {
    if (mode_ == Mode::Command) {
      CommandByte(static_cast<unsigned char>(c), out);
    } else {
      ConverseByte(static_cast<unsigned char>(c), out);
    }
  }
  return out;
}

void Tnc::CommandByte(unsigned char byte, Output& out) {
  if (byte == CtrlC) {
    line_.clear();
    out.reply += std::string(LineEnd) + Prompt;
  } else if (byte == CarriageReturn) {
    // Runs before the echo and the prompt, so both follow the new state: after "ECHO OFF" no line
    // end is echoed, and after "CONV" no prompt appears.
    const std::string answer = Execute(line_);
    line_.clear();
    if (Flag("ECHO")) out.reply += LineEnd;
    if (!answer.empty()) out.reply += answer + LineEnd;
    if (mode_ == Mode::Command) out.reply += Prompt;
  } else if (byte == Backspace || byte == Delete) {
    // With an empty line nothing is echoed, or the erase sequence would eat into the prompt.
    if (!line_.empty()) {
      line_.pop_back();
      if (Flag("ECHO")) out.reply += "\b \b";
    }
  } else if (byte >= 0x20 && byte < 0x7F && line_.size() < LineLimit) {
    // Commands are plain ASCII: a wake-up's junk bytes are not part of any.
    line_ += static_cast<char>(byte);
    if (Flag("ECHO")) out.reply += static_cast<char>(byte);
  }
}

// There is no editing here: Backspace and Delete are not printable and are ignored. Ctrl-C throws
// away the unfinished line instead of sending it.
void Tnc::ConverseByte(unsigned char byte, Output& out) {
  if (byte == CtrlC) {
    line_.clear();
    mode_ = Mode::Command;
    out.reply += std::string(LineEnd) + Prompt;
  } else if (byte == CarriageReturn) {
    if (Flag("ECHO")) out.reply += LineEnd;
    // An empty line sends nothing. The header is built at this moment, so it shows the settings in
    // force when the line ends.
    if (!line_.empty()) out.packets.push_back(PacketHeader() + ":" + line_);
    line_.clear();
  } else if (Printable(byte) && line_.size() < LineLimit) {
    line_ += static_cast<char>(byte);
    if (Flag("ECHO")) out.reply += static_cast<char>(byte);
  }
}

// Expects upper case and takes the first setting that word abbreviates: "MON" finds MONITOR, while
// "MONITORS" is longer than the name and finds nothing.
Tnc::Setting* Tnc::Find(const std::string& word) {
  for (Setting& setting : settings_) {
    const std::string_view name = setting.name;
    if (word.size() >= setting.shortest && word.size() <= name.size() && name.substr(0, word.size()) == word)
      return &setting;
  }
  return nullptr;
}

std::string Tnc::Execute(const std::string& line) {
  const std::string text = Trim(line);
  if (text.empty()) return {};
  const std::size_t blank = text.find(' ');
  const std::string word = Upper(text.substr(0, blank));
  // The part from the blank on still starts with blanks, which Trim removes, so several of them
  // may separate command and argument.
  const std::string argument = blank == std::string::npos ? std::string() : Trim(text.substr(blank));

  // Accepts K alone or CONVERSE cut to no fewer than four letters; "CON" falls through to the
  // table and gets "?EH". Anything after the word is ignored.
  if (word == "K" || (word.size() >= 4 && std::string_view("CONVERSE").substr(0, word.size()) == word)) {
    mode_ = Mode::Converse;
    return {};
  }
  Setting* setting = Find(word);
  if (setting == nullptr) return "?EH";
  // A name without an argument is a question: "MY" answers "MYCALL NOCALL" and changes nothing.
  if (argument.empty()) return std::string(setting->name) + " " + setting->value;

  // The new value is built apart from the setting, so a "?bad" answer leaves the old one in force.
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
      // Stores one normal form: "aprs v wide1-1, wide2-1" becomes "APRS VIA WIDE1-1,WIDE2-1",
      // which ParsePath can read again.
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
  // Has to come before the assignment, because the answer quotes the old value, as in "MYCALL was
  // NOCALL".
  std::string answer = std::string(setting->name) + " was " + setting->value;
  setting->value = value;
  return answer;
}

}  // namespace tncsim

#include "app/air_checks.h"

#include <cstddef>
#include <optional>
#include <string>

#include "devices/tnc2/aprs_is.h"
#include "devices/tnc2/callsign.h"
#include "platform/host/aprs_is_framing.h"

namespace {

constexpr std::size_t MaxBase = 6;
constexpr int MaxSsid = 15;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
char Upper(char c) { return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// Piece by piece: GCC 12 at -O3 takes "\"" + text for an overlapping copy.
std::string Quoted(std::string_view text) {
  std::string out(1, '"');
  out += text;
  out += '"';
  return out;
}

// Digits, or blanks for the last ones (position ambiguity); value: the number the digits give.
bool AmbiguousDigits(std::string_view field, int& value, bool& blanked) {
  value = 0;
  for (const char c : field) {
    if (c == ' ') {
      // The caller passes the same flag to several fields, so a digit after a blank fails even
      // when the blank was in the field before. The blank still shifts the value: "3 " gives 30,
      // the lowest number it can stand for.
      blanked = true;
      value *= 10;
    } else if (IsDigit(c) && !blanked) {
      value = value * 10 + (c - '0');
    } else {
      return false;
    }
  }
  return true;
}

// "ddmm.mmN" (degree_digits 2, hemispheres "NS") or "dddmm.mmE" (3, "EW").
std::string CoordinateProblem(std::string_view field, const char* name, std::size_t degree_digits, int max_degrees,
                              const char* hemispheres) {
  const std::string shown = Quoted(field) + " (" + name + ")";
  // The field must be degree_digits + 6 characters long, because fixed positions are read without
  // a length test; PositionProblem sees to that. The point is at index 4 and the hemisphere at 7
  // for a latitude, at 5 and 8 for a longitude.
  const std::size_t dot = degree_digits + 2;
  if (field[dot] != '.')
    return shown + ": no '.' after the minutes, as in " + (degree_digits == 2 ? "4530.00N" : "00910.00E");
  bool blanked = false;
  int degrees = 0;
  int minutes = 0;
  int hundredths = 0;
  // The order matters because blanked passes from left to right: "453 .  N" is read as 45 degrees
  // 30 minutes, while "453 .00N" fails at the first digit after the point.
  if (!AmbiguousDigits(field.substr(0, degree_digits), degrees, blanked) ||
      !AmbiguousDigits(field.substr(degree_digits, 2), minutes, blanked) ||
      !AmbiguousDigits(field.substr(dot + 1, 2), hundredths, blanked)) {
    return shown + ": a character that is no digit (blanks only for the last digits)";
  }
  const char hemisphere = field[dot + 3];
  if (hemisphere != hemispheres[0] && hemisphere != hemispheres[1]) {
    return shown + ": ends with '" + std::string(1, hemisphere) + "', not " + hemispheres[0] + " or " + hemispheres[1];
  }
  if (minutes >= 60) return shown + ": " + std::to_string(minutes) + " minutes, 59 at most";
  // The limit itself is allowed: 9000.00 passes, while 9000.01 has 90 degrees and 1 hundredth and
  // is refused.
  if (degrees > max_degrees || (degrees == max_degrees && (minutes > 0 || hundredths > 0))) {
    return shown + ": beyond " + std::to_string(max_degrees) + " degrees";
  }
  return "";
}

// CWOP's numbers for stations without a licence, which log in unverified: CW, DW or EW and digits.
bool IsCwopNumber(const tnc2::Callsign& call) {
  const std::string_view base = call.base;
  const bool prefix = base.size() > 2 && (base[0] == 'C' || base[0] == 'D' || base[0] == 'E') && base[1] == 'W';
  return prefix && base.substr(2).find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

CallsignCheck CheckCallsign(std::string_view written) {
  const auto refused = [](std::string why) {
    return CallsignCheck{
        std::move(why) + ": the TNC refuses it (?bad) and keeps the callsign it had, NOCALL at power-on", ""};
  };
  if (written.empty()) return refused("no callsign after MYCALL");
  const std::size_t dash = written.find('-');
  // Without a dash, find gives npos and substr takes the whole text. With several, the first one
  // splits, so "ABC-1-2" has the SSID text "1-2" and is refused.
  const std::string_view base = written.substr(0, dash);
  std::string upper;
  for (const char c : written) upper += Upper(c);
  if (base.empty() || base.size() > MaxBase) {
    return refused(Quoted(written) + ": " + std::to_string(base.size()) +
                   " characters before the SSID, where AX.25 carries 1 to 6");
  }
  for (const char c : base) {
    if (!IsDigit(c) && !IsUpper(Upper(c))) {
      return refused(Quoted(written) + ": '" + std::string(1, c) + "' is no letter or digit");
    }
  }
  if (dash != std::string_view::npos) {
    const std::string_view ssid = written.substr(dash + 1);
    int value = 0;
    // At most two digits are added up, so value stays at 99 or below and cannot overflow. A dash
    // with nothing after it is refused, "07" counts as 7, and "16" fails the range test.
    bool digits = !ssid.empty() && ssid.size() <= 2;
    for (const char c : ssid) {
      digits = digits && IsDigit(c);
      if (digits) value = value * 10 + (c - '0');
    }
    if (!digits || value > MaxSsid) {
      return refused(Quoted(written) + ": the SSID " + Quoted(ssid) + " is no number from 0 to 15");
    }
  }
  // The upper-case form is parsed, so a placeholder typed in small letters is caught too. This has
  // to come before the note about case, which would report the callsign as usable.
  if (const std::optional<tnc2::Callsign> call = tnc2::ParseCallsign(upper); call && tnc2::IsPlaceholder(*call)) {
    return {Quoted(written) + " is the sample's placeholder: set your callsign", ""};
  }
  if (upper != written) return {"", Quoted(written) + ": a TNC takes it as " + upper};
  return {};
}

std::string PositionProblem(std::string_view header) {
  constexpr std::size_t Length = 20;
  // The parts are 1 + 8 + 1 + 9 + 1 characters. This test must stay first, since the indexes and
  // substr calls below count on the length.
  if (header.size() != Length) {
    return std::to_string(header.size()) + " characters: an APRS position without time stamp has 20, as in " +
           "!4530.00N/00910.00E_";
  }
  if (header[0] != '!' && header[0] != '=') {
    return "starts with '" + std::string(1, header[0]) + "': an APRS position without time stamp starts with ! or =";
  }
  if (std::string problem = CoordinateProblem(header.substr(1, 8), "latitude", 2, 90, "NS"); !problem.empty()) {
    return problem;
  }
  const char table = header[9];
  if (table != '/' && table != '\\' && !IsDigit(table) && !IsUpper(table)) {
    return "the symbol table '" + std::string(1, table) + "' is none of / \\ 0-9 A-Z";
  }
  if (std::string problem = CoordinateProblem(header.substr(10, 9), "longitude", 3, 180, "EW"); !problem.empty()) {
    return problem;
  }
  if (header[19] != '_') {
    return "the symbol '" + std::string(1, header[19]) +
           "' is not the weather station's _, without which decoders take the report for a comment";
  }
  return "";
}

bool LooksLikeSchedule(std::string_view line) {
  bool time = false;
  bool any = false;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    const std::size_t end = line.find(' ', at);
    // The word starts at a character that is no blank, so it is never empty and each pass moves
    // forward.
    const std::string_view word = line.substr(at, end == std::string_view::npos ? line.size() - at : end - at);
    const bool number = word.find_first_not_of("0123456789") == std::string_view::npos;
    // Only the shape counts, not the range: "99:99" is a time here too.
    const bool clock = word.size() == 5 && IsDigit(word[0]) && IsDigit(word[1]) && word[2] == ':' && IsDigit(word[3]) &&
                       IsDigit(word[4]);
    if (!number && !clock) return false;
    time = time || clock;
    any = true;
    at += word.size();
  }
  // "1 07:00 10" gives true, but "1 10" gives false for want of a time, and so does an empty line.
  return any && time;
}

std::string PortEntryHint(int port, std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos || line[start] != '/') return "";
  const std::string com = "COM" + std::to_string(port);
  return "a device path: it goes in METEOBCN_" + com +
         " (the environment; /etc/default/meteobcn for the service), "
         "and this entry names the COM port, as \"" +
         com + "\"";
}

std::string SpeedEntryHint(std::string_view line) {
  long value = 0;
  bool digits = false;
  for (const char c : line) {
    // Blanks are skipped only before the number; one after a digit ends the search without a hint.
    if (c == ' ' && !digits) continue;
    if (!IsDigit(c)) return "";
    digits = true;
    // Growth stops once the value has passed 1,000,000, so it ends at 10,000,009 at most, which
    // fits a 32-bit long and is still over the limit tested below.
    if (value <= 1'000'000) value = value * 10 + (c - '0');
  }
  if (!digits || value <= 32767) return "";
  return "too large for the entry, which holds up to 32767: for 38400 baud write 18, its place in the speed table";
}

AprsIsLoginCheck CheckAprsIsLogin(std::string_view call, const char* passcode, std::string_view header) {
  std::string upper;
  for (const char c : call) upper += Upper(c);
  const std::optional<int> code = ParseAprsIsPasscode(passcode);
  const bool verified = code && *code != tnc2::UnverifiedPasscode;
  AprsIsLoginCheck check;
  check.line = "APRS-IS login: " + upper +
               (verified ? ", with its passcode (METEOBCN_APRSIS_PASSCODE, not shown)" : ", unverified (passcode -1)");
  if (header.size() > SamplePosition.size() && header.substr(1, SamplePosition.size()) == SamplePosition) {
    check.warnings.push_back(
        "the position header is the sample's, " + std::string(SamplePosition) +
        " (Milan): APRS-IS and CWOP would show the station there; write its own position in entry 6");
  }
  if (!code) {
    check.warnings.push_back(
        "METEOBCN_APRSIS_PASSCODE is not a passcode (a number from 0 to 32767, or -1): the run logs in with -1, "
        "unverified");
  }
  const std::optional<tnc2::Callsign> parsed = tnc2::ParseCallsign(upper);
  // A callsign the TNC refuses, or a placeholder, is a problem of its own (CheckCallsign).
  if (!verified && parsed && !tnc2::IsPlaceholder(*parsed) && !IsCwopNumber(*parsed)) {
    check.warnings.push_back(upper +
                             " logs in unverified: APRS-IS passes a licensed callsign's packets on only with its "
                             "passcode, set in METEOBCN_APRSIS_PASSCODE (-1 is for CWOP's numbers, CW, DW or EW "
                             "and digits)");
  }
  return check;
}

/*
 * Converts callsigns between text and base plus SSID, and recognizes the placeholder ones. Parsing
 * is strict: lower case, blanks or an empty part give nullopt.
 */
#include "devices/tnc2/callsign.h"

#include <algorithm>

namespace tnc2 {
namespace {

bool CallCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::optional<Callsign> ParseCallsign(std::string_view text) {
  const std::size_t dash = text.find('-');
  // Without a dash, dash is npos and base is the whole text.
  const std::string_view base = text.substr(0, dash);
  if (base.empty() || base.size() > MaxCallsignBase || !std::all_of(base.begin(), base.end(), CallCharacter)) {
    return std::nullopt;
  }
  Callsign call{std::string(base), 0};
  if (dash == std::string_view::npos) return call;
  const std::string_view ssid = text.substr(dash + 1);
  if (ssid.empty() || ssid.size() > 2 ||
      !std::all_of(ssid.begin(), ssid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // "15" gives 1 * 10 + 5 = 15 and passes, "16" is refused below. "07" is taken as 7, so
  // CallsignText writes it back as "-7".
  const int number = ssid.size() == 1 ? ssid[0] - '0' : (ssid[0] - '0') * 10 + (ssid[1] - '0');
  if (number > MaxSsid) return std::nullopt;
  call.ssid = static_cast<std::uint8_t>(number);
  return call;
}

std::string CallsignText(const Callsign& call) {
  return call.ssid == 0 ? call.base : call.base + "-" + std::to_string(call.ssid);
}

bool IsPlaceholder(const Callsign& call) { return call.base == PowerOnCallsign || call.base == "N0CALL"; }

}  // namespace tnc2

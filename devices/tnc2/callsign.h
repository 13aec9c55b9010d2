// Station callsigns as AX.25 carries them: a base of 1 to 6 capital letters or digits and an SSID
// of 0 to 15, written "N0CALL-9" (the SSID 0 is not written).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tnc2 {

constexpr std::size_t MaxCallsignBase = 6;
constexpr std::uint8_t MaxSsid = 15;

struct Callsign {
  std::string base;
  std::uint8_t ssid = 0;
  bool operator==(const Callsign&) const = default;
};

// Nullopt unless text is a well-formed callsign in capitals ("N0CALL", "IK2ABC-15").
std::optional<Callsign> ParseCallsign(std::string_view text);
std::string CallsignText(const Callsign& call);

// The callsign a TNC-2 has at power-on, before any MYCALL.
constexpr std::string_view PowerOnCallsign = "NOCALL";
// A callsign no station has: the power-on one, or the samples' N0CALL (any SSID).
bool IsPlaceholder(const Callsign& call);

}  // namespace tnc2

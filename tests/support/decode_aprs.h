// Dire Wolf's decode_aprs on packets in monitor form (SOURCE>DEST:info), one a line: what it
// prints for them, in one run, so that a station's telemetry definitions apply to its reports.
#pragma once

#include <string>
#include <vector>

// Whether decode_aprs (Debian's direwolf) is installed.
bool HaveDecodeAprs();
std::string DecodeAprs(const std::vector<std::string>& packets);

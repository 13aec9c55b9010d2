// What a TNC sends, through the set-up dialogue (prompt waits, the drain after CONV) and then the
// monitor of the main loop. The first byte of the input splits it: that many bytes (at most the
// rest) come at once after the wake-up, during the dialogue; the rest, in pieces of 64 bytes 30 ms
// apart, while the monitor runs.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/configuration.h"
#include "config/tnc_dialogue.h"
#include "core/tnc_monitor.h"
#include "fuzz/fuzz_system.h"
#include "platform/pc/machine.h"
#include "station/frames.h"

namespace {

constexpr std::uint64_t MonitorFromMs = 5'000;  // after a dialogue that gave up at its first prompt
constexpr std::size_t PieceBytes = 64;
constexpr std::uint64_t PieceGapMs = 30;

const std::string Config =
    "COM1 4 $3F8\r\nCOM2 3 $2F8\r\n9600\r\n240\r\nFuzz\r\n!4123.45N/00210.12E_\r\n10\r\n10\r\n\r\n"
    "MYCALL IZ0ABC-13\r\nMONITOR ON\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t dialogue = std::min<std::size_t>(data[0], size - 1);
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::array<LinkScript, 5> com{};
  com[1].present = true;
  LinkScript& tnc = com[2];
  tnc.present = true;
  tnc.incoming.push_back({1, bytes.substr(0, dialogue)});
  std::size_t pieces = 0;
  for (std::size_t from = dialogue; from < bytes.size(); from += PieceBytes, ++pieces) {
    tnc.incoming.push_back({MonitorFromMs + pieces * PieceGapMs, bytes.substr(from, PieceBytes)});
  }
  static bool written = false;
  if (!written) WriteFuzzedConfig(Config);
  written = true;
  StartFuzzedSystem(com);
  InitTnc();
  // The passes of the main loop as far as the TNC is concerned, until every piece has come and
  // been shown; the silent station's read gives each pass its 0.1 s.
  const std::uint64_t last_ns = (MonitorFromMs + pieces * PieceGapMs + 500) * 1'000'000;
  for (std::size_t pass = 0; pass < 100 + 4 * pieces && MachineTimeNs() <= last_ns; ++pass) {
    ReceiveStationFrame();
    ShowTncTraffic();
  }
  return 0;
}

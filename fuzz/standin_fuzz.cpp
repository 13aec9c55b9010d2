// What reaches the TNC stand-ins from outside: a KISS TNC's byte stream (frames, escapes, garbage,
// any cut) through the decoder, the AX.25 UI frame reader and the monitor line; an APRS-IS
// server's lines through the login answer reader; and the program's own bytes through the TNC-2
// command interpreter. A frame read back from a packet must give that packet again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devices/tnc2/aprs_is.h"
#include "devices/tnc2/ax25.h"
#include "devices/tnc2/command_interpreter.h"
#include "devices/tnc2/kiss.h"
#include "devices/tnc2/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tnc2::KissDecoder decoder;
  for (std::size_t i = 0; i < size; ++i) {
    if (decoder.Take(data[i]) != tnc2::KissDecoder::Event::DataFrame) continue;
    const tnc2::DecodedFrame decoded = tnc2::DecodeUiFrame(decoder.Data());
    if (decoded.problem != tnc2::FrameProblem::None) continue;
    (void)tnc2::MonitorLine(decoded.packet);
    const tnc2::DecodedFrame again = tnc2::DecodeUiFrame(tnc2::EncodeUiFrame(decoded.packet));
    if (again.problem != tnc2::FrameProblem::None || !(again.packet == decoded.packet)) std::abort();
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::size_t from = 0; from <= text.size();) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    (void)tnc2::ReadLoginAnswer(text.substr(from, end - from));
    from = end + 1;
  }
  tnc2::CommandInterpreter tnc;
  for (const tnc2::Packet& packet : tnc.Feed(text).packets) {
    (void)tnc2::PacketLine(packet);
    (void)tnc2::KissDataFrame(tnc2::EncodeUiFrame(packet));
  }
  return 0;
}

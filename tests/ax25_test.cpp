// AX.25 UI frames: the address bytes (SSID, last-address bit, has-been-repeated bit), whole frames
// both ways, and the frames a TNC must drop.
#include "devices/tnc2/ax25.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devices/tnc2/packet.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using tnc2::Callsign;
using tnc2::FrameProblem;
using tnc2::Packet;

// The seven bytes of one call in the shifted form.
Bytes Shifted(const std::string& base, std::uint8_t ssid_byte) {
  Bytes out;
  // A base shorter than six characters is filled with blanks, and characters past the sixth are
  // ignored. The shift leaves bit 0 clear: 'A' (0x41) becomes 0x82 and a filler blank becomes
  // 0x40.
  for (std::size_t i = 0; i < 6; ++i) out.push_back(static_cast<std::uint8_t>((i < base.size() ? base[i] : ' ') << 1));
  // The SSID byte goes in as given, not shifted, so that each case spells out its flag bits
  // itself.
  out.push_back(ssid_byte);
  return out;
}

Bytes Join(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// 0x03 is the control byte of a UI frame and 0xF0 the PID for "no layer 3 protocol". Both stand
// between the last address and the info.
const Bytes UiAndPid = {0x03, 0xF0};

TEST(Ax25Frame, AddressBytesOfEachPosition) {
  struct Case {
    const char* name;
    Packet packet;
    Bytes frame;
  };
  // An SSID byte is 0x60 plus the SSID shifted left once, plus 0x01 on the last address and 0x80
  // on the destination or on a digipeater that has repeated. So source SSID 15 at the end gives
  // 0x60 + 0x1E + 0x01 = 0x7F, source SSID 9 with a path behind it gives 0x72, and WIDE2-2 at the
  // end, not yet repeated, gives 0x65.
  const Case cases[] = {
      {"no path: the source is last",
       {{"N0CALL", 0}, {"APRS", 0}, {}, "x"},
       Join({Shifted("APRS", 0xE0), Shifted("N0CALL", 0x61), UiAndPid, {'x'}})},
      {"SSIDs 1 and 15",
       {{"IK2ABC", 15}, {"APRS", 1}, {}, ""},
       Join({Shifted("APRS", 0xE2), Shifted("IK2ABC", 0x7F), UiAndPid})},
      {"two digipeaters, the first repeated, the last carries the end bit",
       {{"N0CALL", 9}, {"APRS", 0}, {{{"WIDE1", 1}, true}, {{"WIDE2", 2}, false}}, "!"},
       Join({Shifted("APRS", 0xE0),
             Shifted("N0CALL", 0x72),
             Shifted("WIDE1", 0xE2),
             Shifted("WIDE2", 0x65),
             UiAndPid,
             {'!'}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tnc2::EncodeUiFrame(c.packet), c.frame);
    // The decoder gets the bytes written out by hand, not the encoder's output, so a mistake
    // shared by both directions cannot cancel itself out.
    const tnc2::DecodedFrame decoded = tnc2::DecodeUiFrame(c.frame);
    EXPECT_EQ(decoded.problem, FrameProblem::None);
    EXPECT_EQ(decoded.packet, c.packet);
  }
}

TEST(Ax25Frame, RoundTripWithEightDigipeatersAndEveryInfoByte) {
  Packet packet{{"A", 0}, {"APZ", 3}, {}, {}};
  // With destination and source, eight digipeaters make ten addresses; FramesToDrop shows that an
  // eleventh is refused. SSIDs 0 to 7 and a repeated flag on the first three let a swapped or lost
  // entry show up.
  for (int i = 0; i < 8; ++i)
    packet.path.push_back({{"DIGI" + std::to_string(i), static_cast<std::uint8_t>(i)}, i < 3});
  // The counter is an int because an 8-bit one would wrap before reaching 256. The info thus holds
  // zero and carriage return bytes too, and at 256 bytes it is the longest the decoder takes.
  for (int value = 0; value < 256; ++value) packet.info += static_cast<char>(value);
  const tnc2::DecodedFrame decoded = tnc2::DecodeUiFrame(tnc2::EncodeUiFrame(packet));
  EXPECT_EQ(decoded.problem, FrameProblem::None);
  EXPECT_EQ(decoded.packet, packet);
}

TEST(Ax25Frame, FramesToDrop) {
  const Bytes dest = Shifted("APRS", 0xE0);
  const Bytes source_last = Shifted("N0CALL", 0x61);
  const Bytes source_more = Shifted("N0CALL", 0x60);
  // Destination, source and eight digipeaters, all with the end bit clear, so a decoder still
  // expects another address after the tenth.
  Bytes ten_addresses_no_end = Join({dest, source_more});
  for (int i = 0; i < 8; ++i) ten_addresses_no_end = Join({ten_addresses_no_end, Shifted("WIDE", 0x60)});
  struct Case {
    const char* name;
    Bytes frame;
    FrameProblem problem;
  };
  // The expected problem also fixes the order of the checks. The SABM frame has one byte after its
  // addresses and must give TooShort, not NotUi, so length is judged before the control byte. The
  // case without an end adds an eleventh address that does carry the end bit, so the number of
  // addresses is what rules it out.
  const Case cases[] = {
      {"empty", {}, FrameProblem::TooShort},
      {"half an address", Bytes(dest.begin(), dest.begin() + 4), FrameProblem::TooShort},
      {"no control", Join({dest, source_last}), FrameProblem::TooShort},
      {"control without PID", Join({dest, source_last, {0x03}}), FrameProblem::TooShort},
      {"one address only", Join({Shifted("APRS", 0xE1), UiAndPid}), FrameProblem::BadAddress},
      {"lower case", Join({Shifted("aprs", 0xE0), source_last, UiAndPid}), FrameProblem::BadAddress},
      {"blank inside", Join({Shifted("AP RS", 0xE0), source_last, UiAndPid}), FrameProblem::BadAddress},
      {"all blank", Join({Shifted("", 0xE0), source_last, UiAndPid}), FrameProblem::BadAddress},
      {"unshifted", Join({Bytes{'A', 'P', 'R', 'S', ' ', ' ', 0xE0}, source_last, UiAndPid}), FrameProblem::BadAddress},
      {"address field without an end", Join({ten_addresses_no_end, Shifted("WIDE", 0x61), UiAndPid}),
       FrameProblem::BadAddress},
      {"I frame", Join({dest, source_last, {0x00, 0xF0}}), FrameProblem::NotUi},
      {"SABM", Join({dest, source_last, {0x2F}}), FrameProblem::TooShort},
      {"RR with a PID-like byte", Join({dest, source_last, {0x01, 0xF0}}), FrameProblem::NotUi},
      {"info too long", Join({dest, source_last, UiAndPid, Bytes(257, 'x')}), FrameProblem::TooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tnc2::DecodeUiFrame(c.frame).problem, c.problem);
  }
  // 0x13 is the UI control byte 0x03 with the poll bit 0x10 set; the decoder has to ignore that
  // bit when it tells frame kinds apart.
  EXPECT_EQ(tnc2::DecodeUiFrame(Join({dest, source_last, {0x13, 0xF0}, {'x'}})).problem, FrameProblem::None)
      << "a UI frame may carry the poll bit";
  // 256 info bytes pass, while the table above refuses 257, which pins the limit from both sides.
  EXPECT_EQ(tnc2::DecodeUiFrame(Join({dest, source_last, UiAndPid, Bytes(256, 'x')})).problem, FrameProblem::None);
}

TEST(MonitorLine, MarksTheLastDigipeaterThatRepeated) {
  struct Case {
    std::vector<bool> repeated;
    const char* line;
  };
  // One star stands for all repeats up to that point: with both flags set, WIDE1-1 loses its star
  // and WIDE2-2 has it. An SSID of 0 is left out of the text.
  const Case cases[] = {
      {{}, "N0CALL>APRS:hi"},
      {{false, false}, "N0CALL>APRS,WIDE1-1,WIDE2-2:hi"},
      {{true, false}, "N0CALL>APRS,WIDE1-1*,WIDE2-2:hi"},
      {{true, true}, "N0CALL>APRS,WIDE1-1,WIDE2-2*:hi"},
  };
  for (const Case& c : cases) {
    Packet packet{{"N0CALL", 0}, {"APRS", 0}, {}, "hi"};
    const Callsign digis[] = {{"WIDE1", 1}, {"WIDE2", 2}};
    // The number of flags sets the length of the path, so the empty list gives a packet without
    // digipeaters.
    for (std::size_t i = 0; i < c.repeated.size(); ++i) packet.path.push_back({digis[i], c.repeated[i]});
    EXPECT_EQ(tnc2::MonitorLine(packet), c.line);
  }
}

}  // namespace

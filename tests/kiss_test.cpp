// KISS framing: escaping on the way out, and frames recovered from a stream however it is cut.
#include "devices/tnc2/kiss.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using tnc2::KissDecoder;

// 0xC0 becomes 0xDB 0xDC and 0xDB becomes 0xDB 0xDD. 0xDC and 0xDD mean something just after 0xDB,
// so alone they go out as they are. Empty data still makes a frame: the command byte between two
// FENDs.
TEST(KissFrame, EscapesFendAndFescOnly) {
  struct Case {
    const char* name;
    Bytes data;
    Bytes wire;
  };
  const Case cases[] = {
      {"plain", {0x41, 0x42}, {0xC0, 0x00, 0x41, 0x42, 0xC0}},
      {"fend", {0x41, 0xC0, 0x42}, {0xC0, 0x00, 0x41, 0xDB, 0xDC, 0x42, 0xC0}},
      {"fesc", {0xDB}, {0xC0, 0x00, 0xDB, 0xDD, 0xC0}},
      {"escape codes alone", {0xDC, 0xDD}, {0xC0, 0x00, 0xDC, 0xDD, 0xC0}},
      {"empty", {}, {0xC0, 0x00, 0xC0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tnc2::KissDataFrame(c.data), c.wire);
  }
  // The command byte is 3 << 4 with data command 0 in the low nibble, so 0x30; without a port
  // given it is 0x00.
  EXPECT_EQ(tnc2::KissDataFrame(Bytes{0x01}, 3), (Bytes{0xC0, 0x30, 0x01, 0xC0})) << "port in the high nibble";
}

struct Decoded {
  std::vector<Bytes> frames;  // data frames, in order
  int other = 0;              // frames of other commands
  int broken = 0;
};

// Feeds the pieces one after the other, as separate reads.
Decoded Decode(const std::vector<Bytes>& pieces) {
  // One decoder serves all the pieces, so a frame or an escape left open by one read goes on in
  // the next. A new decoder per piece would lose it.
  KissDecoder decoder;
  Decoded out;
  for (const Bytes& piece : pieces) {
    for (const std::uint8_t byte : piece) {
      switch (decoder.Take(byte)) {
        case KissDecoder::Event::DataFrame:
          // Copied at once, before the next byte is taken, because the same decoder goes on to
          // collect the following frame.
          out.frames.emplace_back(decoder.Data().begin(), decoder.Data().end());
          break;
        case KissDecoder::Event::OtherCommand:
          ++out.other;
          break;
        case KissDecoder::Event::Broken:
          ++out.broken;
          break;
        case KissDecoder::Event::None:
          break;
      }
    }
  }
  return out;
}

// Frames and counts are compared separately, so the order between good and broken frames is not
// checked. In the expected frames {{}} is one frame without data, while {} is no frame at all.
TEST(KissDecoder, FramesOutOfTheStream) {
  struct Case {
    const char* name;
    std::vector<Bytes> pieces;
    std::vector<Bytes> frames;
    int other;
    int broken;
  };
  // A FEND can close one frame and open the next. In the garbage case 0x0F has low nibble F, so
  // 0x99 0x98 is another command's frame; 0x10 has low nibble 0 and is data for port 1. In the bad
  // escape case 0x41 after 0xDB is no escape code: the frame is dropped up to its FEND, which
  // already opens the one holding 0x43.
  const Case cases[] = {
      {"one frame", {{0xC0, 0x00, 0x41, 0x42, 0xC0}}, {{0x41, 0x42}}, 0, 0},
      {"escaped fend and fesc", {{0xC0, 0x00, 0xDB, 0xDC, 0x41, 0xDB, 0xDD, 0xC0}}, {{0xC0, 0x41, 0xDB}}, 0, 0},
      {"split across reads, inside an escape too",
       {{0xC0}, {0x00, 0x41}, {0xDB}, {0xDC, 0x42}, {0xC0}},
       {{0x41, 0xC0, 0x42}},
       0,
       0},
      {"empty frames between FENDs are skipped", {{0xC0, 0xC0, 0xC0, 0x00, 0x41, 0xC0, 0xC0}}, {{0x41}}, 0, 0},
      {"a data frame with no data", {{0xC0, 0x00, 0xC0}}, {{}}, 0, 0},
      {"bytes before the first FEND", {{0x41, 0x42, 0x00, 0xC0, 0x00, 0x43, 0xC0}}, {{0x43}}, 0, 0},
      {"shared FEND between two frames", {{0xC0, 0x00, 0x41, 0xC0, 0x00, 0x42, 0xC0}}, {{0x41}, {0x42}}, 0, 0},
      {"garbage with a command nibble between frames",
       {{0xC0, 0x00, 0x41, 0xC0, 0x0F, 0x99, 0x98, 0xC0, 0x00, 0x42, 0xC0}},
       {{0x41}, {0x42}},
       1,
       0},
      {"another port's data frame", {{0xC0, 0x10, 0x41, 0xC0}}, {{0x41}}, 0, 0},
      {"bad escape breaks only its frame",
       {{0xC0, 0x00, 0x41, 0xDB, 0x41, 0x42, 0xC0, 0x00, 0x43, 0xC0}},
       {{0x43}},
       0,
       1},
      {"escape cut by FEND", {{0xC0, 0x00, 0x41, 0xDB, 0xC0, 0x00, 0x43, 0xC0}}, {{0x43}}, 0, 1},
      {"unfinished frame at the end", {{0xC0, 0x00, 0x41, 0x42}}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded got = Decode(c.pieces);
    EXPECT_EQ(got.frames, c.frames);
    EXPECT_EQ(got.other, c.other);
    EXPECT_EQ(got.broken, c.broken);
  }
}

// The limit counts data bytes without the command byte: MaxKissFrame of them come through whole,
// one more breaks the frame. 0x41 needs no escape, so data and wire lengths agree here.
TEST(KissDecoder, OverlongFrameIsBrokenAndTheNextOneComesThrough) {
  Bytes stream{0xC0, 0x00};
  stream.insert(stream.end(), tnc2::MaxKissFrame + 1, 0x41);
  stream.insert(stream.end(), {0xC0, 0x00, 0x42, 0xC0});
  const Decoded got = Decode({stream});
  EXPECT_EQ(got.broken, 1);
  EXPECT_EQ(got.frames, (std::vector<Bytes>{{0x42}}));

  Bytes longest{0xC0, 0x00};
  longest.insert(longest.end(), tnc2::MaxKissFrame, 0x41);
  longest.push_back(0xC0);
  ASSERT_EQ(Decode({longest}).frames.size(), 1u);
  EXPECT_EQ(Decode({longest}).frames[0].size(), tnc2::MaxKissFrame);
}

// The 256 values include 0xC0 and 0xDB, so each frame is 256 + 2 escapes + 3 = 261 bytes on the
// wire. Sent twice in a row, the frames meet in two FENDs, which must not yield an empty frame
// between them.
TEST(KissDecoder, EveryByteValueSurvivesTheRoundTrip) {
  Bytes data;
  // value is an int because an 8-bit counter would wrap from 255 to 0 and never reach 256.
  for (int value = 0; value < 256; ++value) data.push_back(static_cast<std::uint8_t>(value));
  const Decoded got = Decode({tnc2::KissDataFrame(data), tnc2::KissDataFrame(data)});
  EXPECT_EQ(got.frames, (std::vector<Bytes>{data, data}));
}

}  // namespace

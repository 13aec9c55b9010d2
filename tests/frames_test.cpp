// The frame step and the display trigger, fed through WxPort's receive ring.
#include "station/frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/shared.h"
#include "core/system_state.h"
#include "devices/wm918/encoder.h"
#include "display/weather.h"
#include "platform/dos/console.h"
#include "platform/host/notice.h"
#include "platform/pc/machine.h"
#include "serial/serial_internal.h"
#include "sim/memory_console.h"
#include "sim/scripted_keys.h"
#include "sim/simulated_clock.h"
#include "tests/support/beacon_fields.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class FrameStep : public testing::Test {
 protected:
  void SetUp() override {
    ResetSystemState();
    PortInstalled[WxPort] = true;
    // Machine time from 0, when every group counts as read: a flag a test sets is a fresh one.
    ResetMachine(DefaultPollTickNs);
    RainResetPending = true;
    MinuteOfDay = 600;
    UseMemoryConsole();
  }
  void TearDown() override { PortInstalled[WxPort] = false; }

  // What the interrupt routine would have put in the ring.
  static void Deliver(const Bytes& bytes) {
    for (const std::uint8_t byte : bytes) {
      RxRing[WxPort][RxTail[WxPort]] = byte;
      RxTail[WxPort] = static_cast<std::uint16_t>((RxTail[WxPort] + 1) % RxRingSize);
    }
  }
  static int BytesWaiting() { return (RxTail[WxPort] + RxRingSize - RxHead[WxPort]) % RxRingSize; }

  static wm918::Frame Encoded(std::uint8_t id) {
    const auto frames = wm918::EncodeAll(wm918::Readings{});
    return *std::find_if(frames.begin(), frames.end(), [id](const wm918::Frame& f) { return f.id == id; });
  }
  // A pass of the main loop as far as the station is concerned.
  static void Pass() {
    ReceiveStationFrame();
    DisplayTrigger();
  }
  static bool WindRowDrawn() { return ScreenCell(2, 6).character == 'V'; }
  static bool TemperatureRowDrawn() { return ScreenCell(2, 2).character == 'T'; }
};

// 0x8F and 33 data bytes of 0x99: 0x8F + 33 * 0x99 = 5192, whose low 8 bits are 0x48.
Bytes HeavyTimeHumFrame(std::uint8_t checksum) {
  Bytes frame(1 + 33 + 1, 0x99);  // sized at once: GCC 12 at -O3 misreads an insert into {0x8F}
  frame.front() = 0x8F;
  frame.back() = checksum;
  return frame;
}

TEST_F(FrameStep, ChecksumIsTheLowByteOfASumAbove255) {
  Deliver(HeavyTimeHumFrame(0x48));
  ReceiveStationFrame();
  EXPECT_TRUE(TimeHumOk);
  EXPECT_EQ(BytesWaiting(), 0);
  EXPECT_EQ(GroupTimeHum[1], 0x99);
  EXPECT_EQ(GroupTimeHum[33], 0x99);
}

TEST_F(FrameStep, BadChecksumClearsTheFlagAndKeepsTheBytes) {
  Deliver(HeavyTimeHumFrame(0x48));
  ReceiveStationFrame();
  Bytes failed{0x8F};
  for (int i = 1; i <= 33; ++i) failed.push_back(static_cast<std::uint8_t>(i));
  failed.push_back(static_cast<std::uint8_t>((0x8F + 33 * 34 / 2 + 1) & 0xFF));  // one above the sum
  Deliver(failed);
  ReceiveStationFrame();
  EXPECT_FALSE(TimeHumOk);
  for (int i = 1; i <= 33; ++i) EXPECT_EQ(GroupTimeHum[static_cast<std::size_t>(i)], i) << "byte " << i;
  EXPECT_EQ(BytesWaiting(), 0);
}

TEST_F(FrameStep, EachGroupSetsOnlyItsOwnFlag) {
  struct Group {
    std::uint8_t id;
    bool* flag;
    const std::uint8_t* buffer;
  };
  const Group groups[] = {{0x8F, &TimeHumOk, GroupTimeHum.data()},
                          {0x9F, &TempOk, GroupTemp.data()},
                          {0xAF, &BaroOk, GroupBaro.data()},
                          {0xBF, &RainOk, GroupRain.data()},
                          {0xCF, &WindOk, GroupWind.data()}};
  for (const Group& g : groups) {
    SetUp();
    const wm918::Frame frame = Encoded(g.id);
    Deliver(frame.Wire());
    ReceiveStationFrame();
    for (const Group& other : groups) EXPECT_EQ(*other.flag, &other == &g) << std::hex << int{g.id};
    EXPECT_TRUE(std::equal(frame.data.begin(), frame.data.end(), g.buffer + 1)) << std::hex << int{g.id};
    EXPECT_EQ(BytesWaiting(), 0);

    Bytes corrupted = frame.Wire();
    corrupted.back() = static_cast<std::uint8_t>(corrupted.back() + 1);
    Deliver(corrupted);
    ReceiveStationFrame();
    EXPECT_FALSE(*g.flag) << std::hex << int{g.id};
  }
}

TEST_F(FrameStep, PassWithoutAByteClearsOnlyWindOk) {
  TimeHumOk = TempOk = BaroOk = RainOk = WindOk = true;
  ReceiveStationFrame();
  EXPECT_FALSE(WindOk);
  EXPECT_TRUE(TimeHumOk && TempOk && BaroOk && RainOk);
  EXPECT_FALSE(AllGroupsOk);
}

// The station sends every group every 10 s: one read more than 60 s ago is from before a silence
// and no longer counts towards a complete set.
TEST_F(FrameStep, GroupReadMoreThanAMinuteAgoCompletesNoSet) {
  struct Case {
    unsigned silence_ms;
    bool complete;
  };
  for (const Case c : {Case{59'000, true}, Case{61'000, false}}) {
    SetUp();
    for (const std::uint8_t id : {GroupIdTimeHum, GroupIdTemp, GroupIdBaro, GroupIdRain}) {
      Deliver(Encoded(id).Wire());
      ReceiveStationFrame();
    }
    MachineDelay(c.silence_ms);
    Deliver(Encoded(GroupIdWind).Wire());
    ReceiveStationFrame();
    EXPECT_TRUE(WindOk) << c.silence_ms;
    EXPECT_EQ(TimeHumOk && TempOk && BaroOk && RainOk, c.complete) << c.silence_ms;
    EXPECT_EQ(AllGroupsOk, c.complete) << c.silence_ms;
  }
}

// Each group alone: read 59 s before the set's completion it counts, 61 s before it is from before
// a silence of its own, and no report is made with its figures. The others come 5 s before the
// completion, the last of them (the wind, or the rain when the wind is the old one) spoilt by
// noise and good again at the completion.
TEST_F(FrameStep, EachGroupAloneReadMoreThanAMinuteBeforeTheSetKeepsItIncomplete) {
  struct Group {
    std::uint8_t id;
    char letter;  // a field of the report from this group
    const char* figures;
  };
  const Group groups[] = {{GroupIdTimeHum, 'h', "55"},
                          {GroupIdTemp, 't', "074"},
                          {GroupIdBaro, 'b', "10132"},
                          {GroupIdRain, 'P', "000"},
                          {GroupIdWind, 'g', "020"}};
  for (const Group& old : groups) {
    for (const unsigned age_ms : {59'000u, 61'000u}) {
      SCOPED_TRACE(testing::Message() << std::hex << int{old.id} << std::dec << " read " << age_ms << " ms before");
      SetUp();
      Deliver(Encoded(old.id).Wire());
      ReceiveStationFrame();
      MachineDelay(age_ms - 5'000);
      const Group& last = old.id == GroupIdWind ? groups[3] : groups[4];
      for (const Group& fresh : groups) {
        if (&fresh == &old) continue;
        Bytes frame = Encoded(fresh.id).Wire();
        if (&fresh == &last) frame.back() = static_cast<std::uint8_t>(frame.back() + 1);
        Deliver(frame);
        Pass();
      }
      EXPECT_FALSE(AllGroupsOk);
      MachineDelay(5'000);
      Deliver(Encoded(last.id).Wire());
      Pass();
      const bool counts = age_ms < GroupFreshSeconds * 1000;
      EXPECT_EQ(AllGroupsOk, counts);
      EXPECT_EQ(FiguresOf(WxReport.Str(), old.letter), counts ? old.figures : "") << WxReport.Str();
    }
  }
}

TEST_F(FrameStep, ByteThatIsNoGroupIdIsSkippedOnePerPass) {
  WindOk = TempOk = true;
  Deliver({0x42, 0x00});
  Deliver(Encoded(GroupIdRain).Wire());
  ReceiveStationFrame();
  EXPECT_FALSE(WindOk);
  EXPECT_TRUE(TempOk);
  EXPECT_EQ(BytesWaiting(), 1 + 14);
  ReceiveStationFrame();
  EXPECT_FALSE(RainOk);
  ReceiveStationFrame();
  EXPECT_TRUE(RainOk);
}

TEST_F(FrameStep, GroupIdInsideAFrameIsData) {
  wm918::Frame wind = Encoded(GroupIdWind);
  wind.data[2] = GroupIdTemp;  // byte 3
  wind.checksum = wm918::Checksum(wind.id, wind.data);
  Deliver(wind.Wire());
  Deliver(Encoded(GroupIdBaro).Wire());
  ReceiveStationFrame();
  EXPECT_TRUE(WindOk);
  EXPECT_EQ(GroupWind[3], GroupIdTemp);
  EXPECT_FALSE(TempOk);
  EXPECT_TRUE(std::all_of(GroupTemp.begin(), GroupTemp.end(), [](std::uint8_t b) { return b == 0; }));
  ReceiveStationFrame();
  EXPECT_TRUE(BaroOk);
}

TEST_F(FrameStep, FrameCutShortIsJudgedByItsChecksumAndTheRestStartsAfresh) {
  WindOk = true;
  const Bytes wind = Encoded(GroupIdWind).Wire();
  Deliver(Bytes(wind.begin(), wind.begin() + 11));  // the id and 10 data bytes
  ReceiveStationFrame();
  EXPECT_FALSE(WindOk);
  EXPECT_TRUE(std::equal(wind.begin() + 1, wind.begin() + 11, GroupWind.begin() + 1));
  const Bytes late(wind.begin() + 11, wind.end());
  ASSERT_TRUE(std::none_of(late.begin(), late.end(), [](std::uint8_t b) { return wm918::DataBytes(b) > 0; }));
  Deliver(late);
  Deliver(Encoded(GroupIdTemp).Wire());
  // The late rest of the wind frame is skipped a byte at a time (none of its bytes is a group id).
  for (int pass = 0; pass < 27 - 11; ++pass) ReceiveStationFrame();
  EXPECT_FALSE(TempOk);
  ReceiveStationFrame();
  EXPECT_TRUE(TempOk);
}

TEST_F(FrameStep, WindWithAnIncompleteSetShowsAndClearsNothing) {
  TempOk = true;
  Deliver(Encoded(GroupIdWind).Wire());
  Pass();
  EXPECT_TRUE(WindRowDrawn());
  EXPECT_TRUE(TemperatureRowDrawn());
  EXPECT_FALSE(AllGroupsOk);
  EXPECT_TRUE(WindOk && TempOk);
  EXPECT_TRUE(WxReport.Empty());
}

TEST_F(FrameStep, DisplayRunsAgainWhileWindOkHoldsAndSeesABadGroupFlagClear) {
  Deliver(Encoded(GroupIdWind).Wire());
  Pass();
  ASSERT_TRUE(WindRowDrawn());
  UseMemoryConsole();
  Bytes temp = Encoded(GroupIdTemp).Wire();
  temp.back() = static_cast<std::uint8_t>(temp.back() ^ 0x01);
  Deliver(temp);
  Pass();
  EXPECT_TRUE(WindRowDrawn());
  EXPECT_FALSE(TemperatureRowDrawn());
  Pass();  // no byte: WindOk falls and the display rests
  UseMemoryConsole();
  Pass();
  EXPECT_FALSE(WindRowDrawn());
}

TEST_F(FrameStep, CompleteSetIsShownOnceThenEveryFlagIsCleared) {
  for (const std::uint8_t id : {GroupIdTimeHum, GroupIdTemp, GroupIdBaro, GroupIdRain}) {
    Deliver(Encoded(id).Wire());
    Pass();
    EXPECT_FALSE(AllGroupsOk);
  }
  EXPECT_FALSE(WindRowDrawn());
  Deliver(Encoded(GroupIdWind).Wire());
  Pass();
  EXPECT_TRUE(AllGroupsOk);  // for the rest of the pass
  EXPECT_FALSE(TimeHumOk || TempOk || BaroOk || RainOk || WindOk);
  EXPECT_TRUE(WindRowDrawn() && TemperatureRowDrawn());
  // A field of each group, from the frames just taken.
  for (const auto& [letter, figures] :
       {std::pair{'g', "020"}, {'t', "074"}, {'P', "000"}, {'b', "10132"}, {'h', "55"}}) {
    EXPECT_EQ(FiguresOf(WxReport.Str(), letter), figures) << letter;
  }
  ReceiveStationFrame();
  EXPECT_FALSE(AllGroupsOk);
  // One fresh group is not enough for the next set.
  Deliver(Encoded(GroupIdWind).Wire());
  ReceiveStationFrame();
  EXPECT_FALSE(AllGroupsOk);
}

}  // namespace

TEST_F(FrameStep, EachFrameIsCountedForItsGroupByItsChecksum) {
  const std::uint8_t ids[] = {GroupIdTimeHum, GroupIdTemp, GroupIdBaro, GroupIdRain, GroupIdWind};
  for (std::size_t g = 0; g < StationGroupCount; ++g) {
    SetUp();
    Bytes bad = Encoded(ids[g]).Wire();
    bad.back() = static_cast<std::uint8_t>(bad.back() + 1);
    Deliver(Encoded(ids[g]).Wire());
    Deliver(bad);
    Deliver(Encoded(ids[g]).Wire());
    for (int pass = 0; pass < 3; ++pass) ReceiveStationFrame();
    for (std::size_t other = 0; other < StationGroupCount; ++other) {
      const GroupCounts& counts = FrameHealth.groups[other];
      EXPECT_EQ(counts.good_frames, other == g ? 2u : 0u) << "frames of " << std::hex << int{ids[g]};
      EXPECT_EQ(counts.bad_frames, other == g ? 1u : 0u) << "frames of " << std::hex << int{ids[g]};
    }
    EXPECT_EQ(FrameHealth.noise_bytes, 0u);
  }
}

TEST_F(FrameStep, NoiseIsEveryByteSkippedNotAPassWithoutOne) {
  Deliver({0x42, 0x00, 0x8E});
  ReceiveStationFrame();
  ReceiveStationFrame();
  ReceiveStationFrame();
  EXPECT_EQ(FrameHealth.noise_bytes, 3u) << "a received 0x00 is noise too";
  ReceiveStationFrame();  // nothing came
  EXPECT_EQ(FrameHealth.noise_bytes, 3u);
  // The rest of a frame cut short arrives after its wait ran out: each of its bytes is skipped.
  const Bytes wind = Encoded(GroupIdWind).Wire();
  Deliver(Bytes(wind.begin(), wind.begin() + 11));
  ReceiveStationFrame();
  Deliver(Bytes(wind.begin() + 11, wind.end()));
  for (int pass = 0; pass < 27 - 11; ++pass) ReceiveStationFrame();
  EXPECT_EQ(FrameHealth.noise_bytes, 3u + 16u);
  EXPECT_EQ(FrameHealth.groups[static_cast<std::size_t>(StationGroup::Wind)].bad_frames, 1u);
}

// A group is counted stale once, when its set flag is dropped; a flag already clear is not.
TEST_F(FrameStep, GroupDroppedAsTooOldIsCountedOnce) {
  Deliver(Encoded(GroupIdTemp).Wire());
  Bytes bad_baro = Encoded(GroupIdBaro).Wire();
  bad_baro.back() = static_cast<std::uint8_t>(bad_baro.back() ^ 0x01);
  Deliver(bad_baro);
  ReceiveStationFrame();
  ReceiveStationFrame();
  MachineDelay(59'000);
  ReceiveStationFrame();
  EXPECT_TRUE(TempOk);
  EXPECT_EQ(FrameHealth.groups[static_cast<std::size_t>(StationGroup::Temp)].stale_frames, 0u);
  MachineDelay(2'000);
  ReceiveStationFrame();
  ReceiveStationFrame();
  EXPECT_FALSE(TempOk);
  for (std::size_t g = 0; g < StationGroupCount; ++g) {
    EXPECT_EQ(FrameHealth.groups[g].stale_frames, g == static_cast<std::size_t>(StationGroup::Temp) ? 1u : 0u)
        << "group " << g;
  }
}

TEST_F(FrameStep, SetGapIsTheWholeSecondsFromOneCompleteSetToTheNext) {
  const auto complete_set = [] {
    for (const std::uint8_t id : {GroupIdTimeHum, GroupIdTemp, GroupIdBaro, GroupIdRain, GroupIdWind}) {
      Deliver(Encoded(id).Wire());
      Pass();
    }
    ASSERT_TRUE(AllGroupsOk);
  };
  complete_set();
  EXPECT_EQ(FrameHealth.set_gap_s, -1) << "no set before the first";
  MachineDelay(10'000);
  complete_set();
  EXPECT_EQ(FrameHealth.set_gap_s, 10);
  MachineDelay(44'700);
  complete_set();
  EXPECT_EQ(FrameHealth.set_gap_s, 45);
  ReceiveStationFrame();
  EXPECT_EQ(FrameHealth.set_gap_s, 45) << "kept until the next set";
}

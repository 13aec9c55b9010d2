#include "station/frames.h"

#include "core/shared.h"
#include "platform/dos/ticks.h"
#include "serial/serial.h"

std::array<std::uint8_t, TimeHumBytes + 1> GroupTimeHum{};
std::array<std::uint8_t, TempBytes + 1> GroupTemp{};
std::array<std::uint8_t, BaroBytes + 1> GroupBaro{};
std::array<std::uint8_t, RainBytes + 1> GroupRain{};
std::array<std::uint8_t, WindBytes + 1> GroupWind{};

bool TimeHumOk = false, TempOk = false, BaroOk = false, RainOk = false, WindOk = false;
bool AllGroupsOk = false;
std::uint32_t TimeHumTicks = 0, TempTicks = 0, BaroTicks = 0, RainTicks = 0, WindTicks = 0;
StationHealth FrameHealth{};

namespace {

// The timer tick count of the latest complete set, for the gap to the next one.
bool SetSeen = false;
std::uint32_t LastSetTicks = 0;

GroupCounts& CountsOf(StationGroup group) { return FrameHealth.groups[static_cast<std::size_t>(group)]; }

// The checksum's verdict on a frame of group, counted.
bool Counted(StationGroup group, bool good) {
  GroupCounts& counts = CountsOf(group);
  ++(good ? counts.good_frames : counts.bad_frames);
  return good;
}

// Reads the rest of a frame into its buffer in place (a failed frame leaves its bytes there)
// and judges it by the low 8 bits of the running sum.
bool ReadGroup(std::uint16_t group_sum, std::uint8_t* buffer, int data_bytes) {
  for (int i = 1; i <= data_bytes; ++i) {
    buffer[i] = ReadStationByte();
    group_sum = static_cast<std::uint16_t>(group_sum + buffer[i]);
  }
  const std::uint8_t checksum = ReadStationByte();
  return checksum == (group_sum & 0xFF);
}

// A set flag stays only while its group is fresh.
void KeepIfFresh(StationGroup group, bool& ok, std::uint32_t read_ticks, std::uint32_t now_ticks) {
  if (!ok || now_ticks - read_ticks <= TicksInSeconds(GroupFreshSeconds)) return;
  ok = false;
  ++CountsOf(group).stale_frames;
}

void ClearStaleGroups() {
  const std::uint32_t now_ticks = TimerTicks();
  KeepIfFresh(StationGroup::TimeHum, TimeHumOk, TimeHumTicks, now_ticks);
  KeepIfFresh(StationGroup::Temp, TempOk, TempTicks, now_ticks);
  KeepIfFresh(StationGroup::Baro, BaroOk, BaroTicks, now_ticks);
  KeepIfFresh(StationGroup::Rain, RainOk, RainTicks, now_ticks);
  KeepIfFresh(StationGroup::Wind, WindOk, WindTicks, now_ticks);
}

void NoteCompleteSet() {
  const std::uint32_t now_ticks = TimerTicks();
  if (SetSeen) FrameHealth.set_gap_s = static_cast<std::int32_t>(SecondsInTicks(now_ticks - LastSetTicks));
  SetSeen = true;
  LastSetTicks = now_ticks;
}

}  // namespace

void ReceiveStationFrame() {
  const bool received = TimedReadCOM(WxPort, RxByte);
  const std::uint16_t group_sum = received ? RxByte : 0;
  switch (group_sum) {
    case GroupIdTimeHum:
      TimeHumTicks = TimerTicks();
      TimeHumOk = Counted(StationGroup::TimeHum, ReadGroup(group_sum, GroupTimeHum.data(), TimeHumBytes));
      break;
    case GroupIdTemp:
      TempTicks = TimerTicks();
      TempOk = Counted(StationGroup::Temp, ReadGroup(group_sum, GroupTemp.data(), TempBytes));
      break;
    case GroupIdBaro:
      BaroTicks = TimerTicks();
      BaroOk = Counted(StationGroup::Baro, ReadGroup(group_sum, GroupBaro.data(), BaroBytes));
      break;
    case GroupIdRain:
      RainTicks = TimerTicks();
      RainOk = Counted(StationGroup::Rain, ReadGroup(group_sum, GroupRain.data(), RainBytes));
      break;
    case GroupIdWind:
      WindTicks = TimerTicks();
      WindOk = Counted(StationGroup::Wind, ReadGroup(group_sum, GroupWind.data(), WindBytes));
      break;
    default:
      WindOk = false;
      if (received) ++FrameHealth.noise_bytes;
      break;  // not a group id, or no byte: skipped, one per pass
  }
  ClearStaleGroups();
  AllGroupsOk = TimeHumOk && TempOk && BaroOk && RainOk && WindOk;
  if (AllGroupsOk) NoteCompleteSet();
}

std::uint32_t TicksSinceCompleteSet() { return TimerTicks() - LastSetTicks; }

bool CompleteSetSeen() { return SetSeen; }

void ResetFrameState() {
  GroupTimeHum.fill(0);
  GroupTemp.fill(0);
  GroupBaro.fill(0);
  GroupRain.fill(0);
  GroupWind.fill(0);
  TimeHumOk = TempOk = BaroOk = RainOk = WindOk = AllGroupsOk = false;
  TimeHumTicks = TempTicks = BaroTicks = RainTicks = WindTicks = 0;
  FrameHealth = StationHealth{};
  SetSeen = false;
  LastSetTicks = 0;
}

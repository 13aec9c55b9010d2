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

namespace {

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
void KeepIfFresh(bool& ok, std::uint32_t read_ticks, std::uint32_t now_ticks) {
  if (now_ticks - read_ticks > TicksInSeconds(GroupFreshSeconds)) ok = false;
}

void ClearStaleGroups() {
  const std::uint32_t now_ticks = TimerTicks();
  KeepIfFresh(TimeHumOk, TimeHumTicks, now_ticks);
  KeepIfFresh(TempOk, TempTicks, now_ticks);
  KeepIfFresh(BaroOk, BaroTicks, now_ticks);
  KeepIfFresh(RainOk, RainTicks, now_ticks);
  KeepIfFresh(WindOk, WindTicks, now_ticks);
}

}  // namespace

void ReceiveStationFrame() {
  const std::uint16_t group_sum = TimedReadCOM(WxPort, RxByte) ? RxByte : 0;
  switch (group_sum) {
    case GroupIdTimeHum:
      TimeHumTicks = TimerTicks();
      TimeHumOk = ReadGroup(group_sum, GroupTimeHum.data(), TimeHumBytes);
      break;
    case GroupIdTemp:
      TempTicks = TimerTicks();
      TempOk = ReadGroup(group_sum, GroupTemp.data(), TempBytes);
      break;
    case GroupIdBaro:
      BaroTicks = TimerTicks();
      BaroOk = ReadGroup(group_sum, GroupBaro.data(), BaroBytes);
      break;
    case GroupIdRain:
      RainTicks = TimerTicks();
      RainOk = ReadGroup(group_sum, GroupRain.data(), RainBytes);
      break;
    case GroupIdWind:
      WindTicks = TimerTicks();
      WindOk = ReadGroup(group_sum, GroupWind.data(), WindBytes);
      break;
    default:
      WindOk = false;
      break;  // not a group id, or no byte: skipped, one per pass
  }
  ClearStaleGroups();
  AllGroupsOk = TimeHumOk && TempOk && BaroOk && RainOk && WindOk;
}

void ResetFrameState() {
  GroupTimeHum.fill(0);
  GroupTemp.fill(0);
  GroupBaro.fill(0);
  GroupRain.fill(0);
  GroupWind.fill(0);
  TimeHumOk = TempOk = BaroOk = RainOk = WindOk = AllGroupsOk = false;
  TimeHumTicks = TempTicks = BaroTicks = RainTicks = WindTicks = 0;
}

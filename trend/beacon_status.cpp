#include "trend/beacon_status.h"

#include "common/attributes.h"
#include "common/format.h"
#include "core/bands.h"
#include "core/shared.h"
#include "platform/dos/console.h"

std::array<ScheduleEntry, ScheduleCapacity + 1> Schedule{};
std::uint8_t ScheduleCount = 0;
bool AutoSchedule = false;

namespace {

constexpr int BeaconFieldColumn = 33;

// Every matching entry is applied in table order, so the last one for a minute wins.
// MinuteOfDay never reaches 1440, so entries at 1440 or later never match.
void ApplySchedule() {
  const int count = ScheduleCount < ScheduleCapacity ? ScheduleCount : ScheduleCapacity;
  for (int entry = 1; entry <= count; ++entry) {
    if (Schedule[entry].Minute == MinuteOfDay) {
      BeaconMinutes = Schedule[entry].Interval;
      BaseBeaconMinutes = BeaconMinutes;
    }
  }
}

}  // namespace

void ShowBeaconStatus(bool apply_schedule) {
  if (apply_schedule) ApplySchedule();
  // The field sits on the status line whichever band window the caller had open;
  // like every band writer, it leaves the full screen open for the next one.
  OpenFullScreen();
  SetAttribute(MakeAttribute(ColorLightCyan, ColorRed, AlertState != 0));
  GotoXY(BeaconFieldColumn, StatusRow);
  WriteText(Text("Bcn:") + ZeroPad(BeaconMinutes, 2) + "min" + (AutoSchedule ? "/Auto" : "     "));
}

void ResetScheduleState() {
  Schedule.fill(ScheduleEntry{0, 0});
  ScheduleCount = 0;
  AutoSchedule = false;
}

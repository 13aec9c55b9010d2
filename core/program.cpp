#include "core/program.h"

#include "common/format.h"
#include "config/tnc_dialogue.h"
#include "core/bands.h"
#include "core/beacon.h"
#include "core/handoff.h"
#include "core/health.h"
#include "core/keys.h"
#include "core/shared.h"
#include "core/state.h"
#include "core/telemetry.h"
#include "core/tnc_monitor.h"
#include "display/weather.h"
#include "platform/dos/clock.h"
#include "platform/dos/console.h"
#include "platform/dos/exit.h"
#include "platform/dos/ticks.h"
#include "serial/serial.h"
#include "station/frames.h"
#include "trend/beacon_status.h"
#include "trend/finish.h"
#include "trend/history.h"

namespace {

// The timer's pace of the minute tick after a jump of the clock of day.
constexpr std::uint32_t TickSeconds = 60;

void ClearBand(int top, int bottom, int background) {
  OpenWindow(1, top, ScreenColumns, bottom);
  SetBackground(background);
  ClearWindow();
  OpenFullScreen();
}

void StartUp() {
  SerialStartup();
  OpenFullScreen();
  SetAttribute(StartupAttribute);
  ClearWindow();
  MinutesSinceBeacon = 0;
  AlertState = 0;
  MyCall = NoCallDetected;
  ForecastInBeacon = true;
  SetCursorShape(CursorHidden);
  ClearBand(WeatherTop, WeatherBottom, ColorBlue);
  ClearBand(LogTop, LogBottom, ColorBlack);
  InitTnc();
  AnnounceFirstBeacon();
  HandIdentity();
  ResetHistory();
  ResetRainHour = false;
  ExitRequested = false;
}

void ShowClock() {
  // The date before the time: read across midnight, the pair gives the old date with minute 0
  // (whose rule takes a rain baseline anyway), never the new date with 23:59.
  ClockToday = GetDate();
  const ClockTime now = GetTime();
  ClockHour = now.hour;
  ClockMinute = now.minute;
  ClockSecond = now.second;
  ClockHundredths = now.hundredths;
  if (ClockSecond == LastSecond) return;
  SetAttribute(ClockAttribute);
  GotoXY(ClockColumn, 1);
  Text shown = HourMinute(ClockHour, ClockMinute);
  shown += ":";
  shown += ZeroPad(static_cast<std::int16_t>(ClockSecond), 2);
  WriteText(shown);
  LastSecond = ClockSecond;
}

// Driven by complete data: the first complete set in a new minute. The sample FinishReport records
// carries this minute, so a second set in the same minute finds it and does nothing. After the
// clock of day jumped, the timer keeps the pace (a jump in mid-minute would give a tick at once
// and another at the next full minute), and no sample from before the jump is a reference.
void MinuteTick() {
  MinuteOfDay = static_cast<std::int16_t>(ClockHour * 60 + ClockMinute);
  if (MinuteOfDay == History[1].Minute || !AllGroupsOk) return;
  if (SampleAgesBroken()) {
    if (TimerTicks() - NewestSampleTicks < TicksInSeconds(TickSeconds)) return;
    ForgetSampleAges();
  }
  FinishReport();
  ShowBeaconStatus(AutoSchedule);
  ++MinutesSinceBeacon;
  if (MinutesSinceBeacon >= BeaconMinutes) SendBeacon();
  HandMinute();
}

void RunPass() {
  ReceiveStationFrame();
  ShowTncTraffic();
  DisplayTrigger();
  ShowClock();
  MinuteTick();
  TelemetryStep();
  HealthStep();
  HandleKey();
}

[[noreturn]] void ShutDown() {
  SetCursorShape(CursorUnderline);
  RemoveInt(WxPort);
  RemoveInt(TncPort);
  Halt(0);
}

}  // namespace

void MeteoBcnMain() {
  StartUp();
  do {
    RunPass();
  } while (!ExitRequested);
  ShutDown();
}

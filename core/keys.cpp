#include "core/keys.h"

#include "core/bands.h"
#include "core/log_window.h"
#include "core/shared.h"
#include "core/state.h"
#include "platform/dos/console.h"
#include "platform/dos/keyboard.h"
#include "trend/beacon_status.h"
#include "trend/history.h"

namespace {

// A message overwrites what stood at LogCursor; the rest of the row is blanked so that no tail of a
// longer text stays behind it ("TRUE" over "FALSE").
void WriteMessage(const Text& message) {
  WriteLogText(message);
  ClearToEndOfRow();
  WriteLogLineEnd();
}

void SetKeyInterval(std::uint8_t minutes) {
  BeaconMinutes = minutes;
  BaseBeaconMinutes = minutes;
  ShowBeaconStatus(false);
}

void Longer() {
  std::uint8_t minutes = static_cast<std::uint8_t>(BeaconMinutes + 1);
  if (minutes > KeyMinutesHigh) minutes = KeyMinutesHigh;
  SetKeyInterval(minutes);
}

// Stops at 0 rather than wrapping to 255: a shorter interval never turns into the longest one.
void Shorter() {
  std::uint8_t minutes = BeaconMinutes;
  if (minutes > 0) --minutes;
  if (minutes < KeyMinutesLow && MyCall != TestCallsign) minutes = KeyMinutesLow;
  SetKeyInterval(minutes);
}

void RequestExit() {
  ExitRequested = true;
  OpenWindow(1, ExitTop, ScreenColumns, LogBottom);
  SetAttribute(ExitAttribute);
  ClearWindow();
  WriteMessage("Exit Program !");
}

void ResetRainHourKey() {
  ResetRainHour = true;
  RainLastHour = 0;
  WriteMessage("r... Reset");
}

void ResetRainTotalKey() {
  RainResetPending = true;
  RainLastHour = 0;
  WriteMessage("r...P... Reset");
}

void ResetHistoryKey() {
  ResetHistory();
  WriteMessage("r...P...v... Reset");
}

void ToggleSchedule() {
  AutoSchedule = !AutoSchedule;
  ShowBeaconStatus(false);
}

void ToggleForecast() {
  ForecastInBeacon = !ForecastInBeacon;
  WriteMessage(Text("Inserimento Previsone: ") + (ForecastInBeacon ? "TRUE" : "FALSE"));
}

constexpr KeyCommand Commands[] = {
    {KeyEsc, "Esc", "end the program (exit code 0)", RequestExit},
    {KeyLonger, "+", "beacon interval one minute longer (99 minutes at most)", Longer},
    {KeyShorter, "-", "beacon interval one minute shorter (5 minutes at least)", Shorter},
    {KeySchedule, "A", "time-of-day schedule on / off", ToggleSchedule},
    {KeyForecast, "V", "forecast word in the beacon on / off", ToggleForecast},
    {KeyRainHour, "R", "reset the rain of the last hour", ResetRainHourKey},
    {KeyRainSinceReset, "P", "reset the rain total", ResetRainTotalKey},
    {KeyHistory, "T", "reset the whole minute history", ResetHistoryKey},
};

// Every other code, 0 and the lower-case letters among them, does nothing.
void ActOnKey(std::uint8_t key) {
  for (const KeyCommand& command : Commands) {
    if (command.code == key) {
      command.act();
      return;
    }
  }
}

}  // namespace

std::span<const KeyCommand> KeyCommands() { return Commands; }

void HandleKey() {
  if (!KeyPressed()) return;
  OpenLogWindow();
  ActOnKey(ReadKey());
  OpenFullScreen();
}

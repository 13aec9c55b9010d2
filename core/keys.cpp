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

void ActOnKey(std::uint8_t key) {
  switch (key) {
    case KeyEsc:
      RequestExit();
      break;
    case KeyRainHour:
      ResetRainHour = true;
      RainLastHour = 0;
      WriteMessage("r... Reset");
      break;
    case KeyRainSinceReset:
      RainResetPending = true;
      RainLastHour = 0;
      WriteMessage("r...P... Reset");
      break;
    case KeyHistory:
      ResetHistory();
      WriteMessage("r...P...v... Reset");
      break;
    case KeyLonger:
      Longer();
      break;
    case KeyShorter:
      Shorter();
      break;
    case KeySchedule:
      AutoSchedule = !AutoSchedule;
      ShowBeaconStatus(false);
      break;
    case KeyForecast:
      ForecastInBeacon = !ForecastInBeacon;
      WriteMessage(Text("Inserimento Previsone: ") + (ForecastInBeacon ? "TRUE" : "FALSE"));
      break;
    default:
      break;  // every other code, 0 and the lower-case letters among them
  }
}

}  // namespace

void HandleKey() {
  if (!KeyPressed()) return;
  OpenLogWindow();
  ActOnKey(ReadKey());
  OpenFullScreen();
}

// The shared state of the system with its start values.
#include "core/shared.h"

// Defines the variables that the core, configuration and TNC dialogue share, and restores their
// start values.
std::uint8_t WxPort = 1;
std::uint8_t TncPort = 2;

Text WxReport;

ClockDate ClockToday{};
std::uint16_t ClockHour = 0;
std::uint16_t ClockMinute = 0;
std::int16_t MinuteOfDay = 0;

std::uint8_t BeaconMinutes = 10;
std::uint8_t BaseBeaconMinutes = 10;
std::uint8_t AlertBeaconMinutes = 10;
std::uint8_t AlertState = 0;
// MinuteTick raises this before comparing it with BeaconMinutes: from 0 with an interval of 10,
// the tenth tick sends.
std::uint8_t MinutesSinceBeacon = 0;

Text MyCall = NoCallDetected;
Text BeaconHeader;
Text BeaconComment;
Text ForecastText;
bool ForecastInBeacon = true;

bool RainResetPending = false;
bool ResetRainHour = false;

std::uint8_t RxByte = 0;

// Repeats the initialisers above, so a changed default must be changed in both places.
void ResetSharedState() {
  WxPort = 1;
  TncPort = 2;
  WxReport = Text();
  ClockToday = ClockDate{};
  ClockHour = ClockMinute = 0;
  MinuteOfDay = 0;
  BeaconMinutes = BaseBeaconMinutes = AlertBeaconMinutes = 10;
  AlertState = 0;
  MinutesSinceBeacon = 0;
  MyCall = NoCallDetected;
  BeaconHeader = BeaconComment = ForecastText = Text();
  ForecastInBeacon = true;
  RainResetPending = ResetRainHour = false;
  RxByte = 0;
}

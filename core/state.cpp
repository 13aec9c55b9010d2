/*
 * Defines the loop's globals and sets them back to the values they start with.
 */
#include "core/state.h"

bool ExitRequested = false;

std::uint16_t ClockSecond = 0;
std::uint16_t ClockHundredths = 0;
std::uint16_t LastSecond = 0;

LogPosition LogCursor = {0, 0};

void ResetLoopState() {
  ExitRequested = false;
  ClockSecond = ClockHundredths = LastSecond = 0;
  LogCursor = {0, 0};
}

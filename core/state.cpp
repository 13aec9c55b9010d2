#include "core/state.h"

bool ExitRequested = false;

std::uint16_t ClockSecond = 0;
std::uint16_t ClockHundredths = 0;
std::uint16_t LastSecond = 0;

LogPosition LogCursor = {0, 0};

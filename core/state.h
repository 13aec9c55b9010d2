// State of the program core: the loop's exit request, the clock as the pass read it, and where the
// next log entry begins.
#pragma once

#include <cstdint>

extern bool ExitRequested;  // set by Esc; tested once, at the end of a pass

extern std::uint16_t ClockSecond;
extern std::uint16_t ClockHundredths;
extern std::uint16_t LastSecond;  // the second the clock shows

// Column and row in the log window; 0 and 0 mean its top-left corner.
struct LogPosition {
  std::uint8_t column;
  std::uint8_t row;
};
extern LogPosition LogCursor;

// Every one of these at its start-up value.
void ResetLoopState();

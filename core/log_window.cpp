#include "core/log_window.h"

#include "core/bands.h"
#include "core/state.h"
#include "platform/dos/console.h"

void OpenLogWindow() {
  OpenWindow(1, LogTop, ScreenColumns, LogBottom);
  SetAttribute(LogAttribute);
  // 0/0 is the start value; opening the window has already put the cursor at its corner.
  if (LogCursor.column != 0 && LogCursor.row != 0) GotoXY(LogCursor.column, LogCursor.row);
}

#include "platform/startup.h"

#include "platform/backends.h"
#include "platform/machine.h"
#include "platform/platform_end.h"

void StartLivePlatform() {
  // Before curses starts: it takes SIGINT and SIGTERM for itself when they are still at their defaults.
  InstallBreakHandlers();
  InstallFatalHandlers();
  UseLiveClock();
  UseTerminalConsole();
  UseTerminalKeys();
  StartLiveMachine();
}

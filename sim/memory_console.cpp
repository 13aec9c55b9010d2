/*
 * Detaches any display before resetting the console, leaving its cells alone.
 */
#include "sim/memory_console.h"

#include "platform/dos/console.h"

void UseMemoryConsole() {
  SetConsoleDisplay(nullptr);
  ResetConsole();
}

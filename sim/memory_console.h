// The console of a simulated run: the cell model alone, read by the test, nothing drawn.
#pragma once

// A blank 80x25 screen in attribute 0x07, the full screen as window, the underline cursor.
void UseMemoryConsole();

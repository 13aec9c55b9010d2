// The system's entry: start-up, the main loop and shutdown. Ends the program with Halt.
#pragma once

[[noreturn]] void MeteoBcnMain();

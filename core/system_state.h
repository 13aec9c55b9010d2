// The whole system's state at once: each module resets its own globals, gathered here.
#pragma once

// Every global of the system at its start-up value, the settings as a missing METEOBCN.INI gives
// them, the installed ports removed. For whatever runs the system more than once in a process.
// The defaults are those of reading a missing file, which logs what it finds wrong ("Wrong
// Lat/Lon"): set up the console afterwards.
void ResetSystemState();

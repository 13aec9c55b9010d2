// The program's version, as the build gives it.
#pragma once

extern const char* const ProgramVersion;

// The TNC window (rows 12-14): each burst of TNC text replaces the one shown before.
#pragma once

#include "common/attributes.h"
#include "common/text.h"

constexpr Attribute OwnTrafficAttribute = 0x74;    // red on light grey: MyCall occurs in the burst
constexpr Attribute OtherTrafficAttribute = 0x71;  // blue on light grey

// A TNC that never pauses still gives the rest of the pass its turn: a burst takes at most two
// lines' worth of characters, and what follows is the next burst.
constexpr int TncBurstLimit = 2 * TextCapacity;

extern Text TncLine;     // the burst being collected, first 255 characters
extern bool TncPending;  // bytes waiting; while collecting, no ":" seen yet
// The TNC's prompt showed in a burst since the last set-up: it is in command mode (a power-on, a
// reset) and would take the next beacon as a command. The beacon cycle serves it.
extern bool TncPromptSeen;
// The burst, the prompt flag and the line being copied at their start-up values.
void ResetTncMonitorState();

// Collects the waiting burst, if any, and shows it.
void ShowTncTraffic();

// Who takes each line the TNC sent, as the dialogue and the window show it (nullptr: nobody; a run
// without a screen hands them to the journal).
using TncCopy = void (*)(const Text& line);
void SetTncCopy(TncCopy copy);
// A byte the TNC sent: a line ends at CR or LF (an empty one is not handed) or at 255 characters.
void CopyTncByte(std::uint8_t byte);

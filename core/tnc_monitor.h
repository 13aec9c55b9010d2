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

// Collects the waiting burst, if any, and shows it.
void ShowTncTraffic();

// The terminal's keys into the PC keyboard buffer, mapped as the PC keyboard gave them; Ctrl-C is
// the break key.
#pragma once

void FeedTerminalKeys();

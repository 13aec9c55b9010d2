// Live pacing: machine time kept in step with the wall clock, and the host's descriptors (the
// links, the keyboard) looked at while the machine waits.
#pragma once

// Registers the pacing as the machine's host watch. live: machine time follows the wall clock,
// sleeping in ppoll(2) when it runs ahead; otherwise nothing sleeps and the descriptors are only
// looked at (a test's pseudo-terminal under a simulated machine).
void StartPacing(bool live);
// The keyboard's descriptor, woken on while the program has not read what is there (-1: none).
void SetPacingKeyboard(int fd);
// Whether the keyboard may have something to read: live, only once ppoll(2) has seen it readable
// (or a signal, such as a resize, woke the machine); otherwise always.
bool KeyboardMayHaveKeys();
// The keyboard was read: a key arriving from now on is news again.
void KeyboardRead();

// The terminal's window title, as xterm and its kin take it (OSC 2): the program puts the latest
// lasting problem there, and gives the user's own title back at the end.
#pragma once

#include <string>

// Whether a terminal of this TERM takes a title; false for the Linux console and unknown ones.
bool TermTakesTitle(const char* term);
// Text with its control characters shown as '?': a notice can never end the title's sequence
// early nor move the cursor.
std::string WithoutControls(const std::string& text);
// The bytes that set the title.
std::string TitleSequence(const std::string& title);
// xterm's title stack: the user's title is saved before the first change and brought back at the end.
constexpr const char* SaveTitleSequence = "\x1b[22;2t";
constexpr const char* RestoreTitleSequence = "\x1b[23;2t";

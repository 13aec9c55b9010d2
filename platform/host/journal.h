// Lines for the journal (standard error of a run without a screen): one line each, with no control
// character in them, so that a stray CR or escape from a file or a device cannot break or colour it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Control characters (0x00-0x1F, 0x7F, and the C1 controls 0x80-0x9F, as U+0080-U+009F or as bytes
// that are no UTF-8) as \xNN each byte, and the backslash as \\; the rest as it is (UTF-8).
std::string JournalText(std::string_view text);
// The same for code page 437 bytes, as the screen shows them: bytes above 0x7F become their Unicode
// characters in UTF-8 (0xF8 is "°").
std::string JournalTextCp437(std::string_view bytes);
// Writes the line and its line end in one piece.
void WriteJournalLine(std::FILE* stream, const std::string& line);

// The log window (rows 15-25): beacon entries and key messages begin where the last entry ended.
// Every line written into it can also go to a copy (the journal of a run without a screen).
#pragma once

#include "common/text.h"

// Opens the log window in white on black with its cursor at LogCursor.
void OpenLogWindow();

// Writes at the cursor, as WriteText does, and keeps the text for the copy of the line.
void WriteLogText(const Text& text);
// Ends the line on the screen (CR LF) and hands the line to the copy.
void WriteLogLineEnd();
// Ends the line on the screen but not in the copy, where the next line continues it after a blank:
// a log entry with a long report is two rows on the screen and one line in the journal.
void WriteLogLineBreak();
// Hands the line to the copy without ending it on the screen (a message the program ends on).
void PassLogLine();
// Hands a line to the copy alone: the screen shows the same elsewhere.
void CopyLogLine(const Text& line);

// The line where the log stands, as one entry: the window opened at LogCursor, the line written
// and ended, the cursor kept for the next entry, the full screen opened again.
void WriteLogMessage(const Text& text);
// The next entry begins where this one ended; the full screen is opened again.
void EndLogEntry();

// Who takes each line of the log window (nullptr: nobody, the screen is all).
using LogCopy = void (*)(const Text& line);
void SetLogCopy(LogCopy copy);
// No line under way; the copy stays registered.
void ResetLogWindowState();

// The log window (rows 15-25): beacon entries and key messages begin where the last entry ended.
#pragma once

// Opens the log window in white on black with its cursor at LogCursor.
void OpenLogWindow();

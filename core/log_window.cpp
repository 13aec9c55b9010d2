#include "core/log_window.h"

#include "core/bands.h"
#include "core/state.h"
#include "platform/dos/console.h"

namespace {

LogCopy LineCopy = nullptr;
// The line under way; a log entry's figures and a short report make one line of up to 255.
Text PendingLine;

}  // namespace

void OpenLogWindow() {
  OpenWindow(1, LogTop, ScreenColumns, LogBottom);
  SetAttribute(LogAttribute);
  // 0/0 is the start value; opening the window has already put the cursor at its corner.
  if (LogCursor.column != 0 && LogCursor.row != 0) GotoXY(LogCursor.column, LogCursor.row);
}

void WriteLogText(const Text& text) {
  WriteText(text);
  PendingLine += text;
}

void WriteLogLineEnd() {
  WriteLineEnd();
  PassLogLine();
}

void WriteLogLineBreak() {
  WriteLineEnd();
  PendingLine += ' ';
}

void PassLogLine() {
  if (LineCopy != nullptr) LineCopy(PendingLine);
  PendingLine.Clear();
}

void WriteLogMessage(const Text& text) {
  OpenLogWindow();
  WriteLogText(text);
  WriteLogLineEnd();
  EndLogEntry();
}

void EndLogEntry() {
  LogCursor = {static_cast<std::uint8_t>(CursorColumn()), static_cast<std::uint8_t>(CursorRow())};
  OpenFullScreen();
}

void CopyLogLine(const Text& line) {
  if (LineCopy != nullptr) LineCopy(line);
}

void SetLogCopy(LogCopy copy) {
  LineCopy = copy;
  PendingLine.Clear();
}

void ResetLogWindowState() { PendingLine = Text(); }

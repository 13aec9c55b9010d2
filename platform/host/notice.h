// Notices: messages from the platform itself (a serial link lost, a terminal too small). They are
// kept for the end of the run, shown by whoever displays them (the terminal, below or over the
// screen), or printed on standard error as they come when nothing displays them, one line each
// with control characters escaped.
#pragma once

#include <string>
#include <vector>

void PlatformNotice(const std::string& message);
// Every notice of the run so far, oldest first (the first 100).
const std::vector<std::string>& PlatformNotices();

// Who shows a notice as it comes (nullptr: it is printed on standard error at once).
using NoticeDisplay = void (*)(const std::string& message);
void SetNoticeDisplay(NoticeDisplay display);
// At the end of the run: the notices a display showed are repeated on standard error, since the
// display is gone; those printed at once are not printed again.
void RepeatNoticesAtEnd();

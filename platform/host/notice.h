// Notices: messages from the platform itself (a serial link lost, a terminal too small). They are
// kept for the end of the run, shown by whoever displays them (the terminal, below or over the
// screen), or printed on standard error as they come when nothing displays them, one line each
// with control characters escaped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

void PlatformNotice(const std::string& message);
// Every notice of the run so far, oldest first (the first 100).
const std::vector<std::string>& PlatformNotices();

// A line for the journal alone, of a passing event no one needs to see on the screen (a link
// connected, a packet held): printed on standard error when nothing displays notices, else only
// kept (the first 100).
void PlatformJournalLine(const std::string& message);
const std::vector<std::string>& PlatformJournalLines();

// A notice of a problem that lasts (a port that cannot be opened, a station that stays silent):
// given as any notice, and current until EndPlatformProblem for the same subject (a port's
// label) or the subject's next problem. The terminal keeps the latest one in its title.
void PlatformProblem(const std::string& subject, const std::string& message);
// Lasting problems kept at once: four ports and the terminal, with room to spare; when full, the
// oldest gives way.
constexpr std::size_t LastingProblemsKept = 8;
void EndPlatformProblem(const std::string& subject);
// The notice of the latest problem that still lasts; empty when none does.
std::string LatestPlatformProblem();
// Whether message is the notice of a problem that still lasts.
bool PlatformProblemLasts(const std::string& message);

// Who shows a notice as it comes (nullptr: it is printed on standard error at once).
using NoticeDisplay = void (*)(const std::string& message);
void SetNoticeDisplay(NoticeDisplay display);
// At the end of the run: the notices a display showed are repeated on standard error, since the
// display is gone; those printed at once are not printed again.
void RepeatNoticesAtEnd();

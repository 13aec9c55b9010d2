/*
 * Keeps the run's messages in capped lists and sends each one to the display or, when none is set,
 * straight to standard error. Beside the lists a small fixed table holds the problems that still
 * last, one place per subject, with a rising number that tells which is newest. Raising or ending
 * a problem updates this table and also hands the change on as a status. All of this is shared
 * state of the whole process.
 */
#include "platform/host/notice.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/host/journal.h"
#include "platform/host/status.h"

namespace {

// A link that keeps failing must not grow the list without end.
constexpr std::size_t NoticesKept = 100;

std::vector<std::string> Notices;
std::size_t NoticesDropped = 0;
std::vector<std::string> JournalLines;
NoticeDisplay Display = nullptr;

// One lasting problem per subject; the latest is the one with the highest order.
struct Problem {
  std::string subject;
  std::string message;
  std::uint64_t order = 0;  // 0: no problem in this place
};
std::array<Problem, LastingProblemsKept> Problems;
std::uint64_t ProblemsGiven = 0;

Problem* ProblemOf(const std::string& subject) {
  for (Problem& problem : Problems) {
    // A free place has an empty subject, so the order test keeps it from matching an empty subject
    // asked for.
    if (problem.order != 0 && problem.subject == subject) return &problem;
  }
  return nullptr;
}
bool DisplayedAny = false;

// One line each, whatever a device name or a system message holds.
void Print(const std::string& notice) { WriteJournalLine(stderr, "meteobcn: " + JournalText(notice)); }

}  // namespace

void PlatformNotice(const std::string& message) {
  if (Notices.size() < NoticesKept) {
    Notices.push_back(message);
  } else {
    // Past the limit a message is still shown or printed now; it is only missing from the repeat
    // at the end.
    ++NoticesDropped;
  }
  if (Display != nullptr) {
    Display(message);
    DisplayedAny = true;
  } else {
    Print(message);
  }
}

void PlatformJournalLine(const std::string& message) {
  if (JournalLines.size() < NoticesKept) JournalLines.push_back(message);
  if (Display == nullptr) Print(message);
}

const std::vector<std::string>& PlatformJournalLines() { return JournalLines; }

void PlatformProblem(const std::string& subject, const std::string& message) {
  Problem* place = ProblemOf(subject);
  if (place == nullptr) {
    // Free places have order 0 and so are taken first. When all are in use, with orders 3 to 10
    // for example, the place with 3 is overwritten.
    place = &*std::min_element(Problems.begin(), Problems.end(),
                               [](const Problem& a, const Problem& b) { return a.order < b.order; });
  }
  *place = Problem{subject, message, ++ProblemsGiven};
  PlatformNotice(message);
  HandStatus(StatusKind::Notice, StatusState::Raised, subject, message);
}

void EndPlatformProblem(const std::string& subject) {
  Problem* problem = ProblemOf(subject);
  // Ending a subject that has no problem does nothing, so a caller need not keep track.
  if (problem == nullptr) return;
  // Must come before the place is reset, since the message is read from it.
  HandStatus(StatusKind::Notice, StatusState::Cleared, subject, problem->message);
  *problem = Problem{};
}

std::string LatestPlatformProblem() {
  // When even the highest order is 0, no problem lasts and the result is empty.
  const Problem& latest = *std::max_element(Problems.begin(), Problems.end(),
                                            [](const Problem& a, const Problem& b) { return a.order < b.order; });
  return latest.order != 0 ? latest.message : std::string();
}

bool PlatformProblemLasts(const std::string& message) {
  return std::any_of(Problems.begin(), Problems.end(),
                     [&](const Problem& problem) { return problem.order != 0 && problem.message == message; });
}

const std::vector<std::string>& PlatformNotices() { return Notices; }

void SetNoticeDisplay(NoticeDisplay display) { Display = display; }

void RepeatNoticesAtEnd() {
  // If no display took a notice, each was already printed as it came.
  if (!DisplayedAny) return;
  for (const std::string& notice : Notices) Print(notice);
  if (NoticesDropped > 0) std::fprintf(stderr, "meteobcn: %zu more notices not shown\n", NoticesDropped);
}

/*
 * Registers a pair of callbacks with the problem display, so that a problem raised or cleared
 * there comes out as one line of platform notice.
 */
#include "tests/support/problem_notices.h"

#include <string>
#include <string_view>

#include "platform/dos/problems.h"
#include "platform/host/notice.h"

namespace {

void NoteRaised(std::string_view subject, std::string_view message) {
  PlatformNotice("raised " + std::string(subject) + ": " + std::string(message));
}
void NoteCleared(std::string_view subject) { PlatformNotice("cleared " + std::string(subject)); }

}  // namespace

void ShowProblemsAsNotices() { SetProblemShow({NoteRaised, NoteCleared}); }

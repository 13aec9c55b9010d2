/*
 * Joins the hooks of the program to the functions behind them, so that records and statuses reach
 * the outputs and problems reach the host's notices.
 */
#include "app/wiring.h"

#include "core/handoff.h"
#include "outputs/outputs.h"
#include "platform/dos/problems.h"
#include "platform/host/journal.h"
#include "platform/host/notice.h"
#include "platform/host/status.h"

namespace {

void RaiseNotice(std::string_view subject, std::string_view message) {
  // The subject is passed on unchanged, because ClearNotice ends the problem by the same subject.
  PlatformProblem(std::string(subject), JournalTextCp437(message));
}
void ClearNotice(std::string_view subject) { EndPlatformProblem(std::string(subject)); }

}  // namespace

void ConnectOutputs(bool threaded) {
  // The outputs start first, so no record is handed over before that.
  StartOutputs(threaded);
  SetRecordTaker(HandToOutputs);
  SetStatusTaker(HandStatusToOutputs);
}

void ConnectProblems() { SetProblemShow({RaiseNotice, ClearNotice}); }

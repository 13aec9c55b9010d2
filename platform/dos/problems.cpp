/*
 * Passes each problem raised or cleared to the registered callbacks; either pointer may be null,
 * and its calls then do nothing.
 */
#include "platform/dos/problems.h"

namespace {

ProblemShow Show{nullptr, nullptr};

}  // namespace

void SetProblemShow(ProblemShow show) { Show = show; }

void RaiseProblem(std::string_view subject, std::string_view message) {
  if (Show.raise != nullptr) Show.raise(subject, message);
}

void ClearProblem(std::string_view subject) {
  if (Show.clear != nullptr) Show.clear(subject);
}

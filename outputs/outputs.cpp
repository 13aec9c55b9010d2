#include "outputs/outputs.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "outputs/jsonl_output.h"
#include "outputs/output_runner.h"
#include "platform/dos/exit.h"
#include "platform/host/notice.h"

namespace {

std::unique_ptr<Output> MakeJsonLines(const std::string& value) { return std::make_unique<JsonLinesOutput>(value); }

std::vector<std::unique_ptr<OutputRunner>> Runners;
ExitRoutine PreviousExit = nullptr;

void EndOutputsAtExit() {
  EndOutputs();
  if (PreviousExit != nullptr) PreviousExit();
}

std::string Shown(const OutputKind& kind, const std::string& value) {
  return std::string(kind.variable) + "=" + (kind.secret ? std::string("(set, not shown)") : "\"" + value + "\"");
}

}  // namespace

const std::vector<OutputKind>& OutputKinds() {
  static const std::vector<OutputKind> kinds{
      {"METEOBCN_JSONL", "every record as a JSON line, to this file (- for standard output)",
       JsonLinesSettingProblem, MakeJsonLines, false},
  };
  return kinds;
}

std::vector<std::string> CheckOutputSettings(int& bad) {
  std::vector<std::string> lines;
  bad = 0;
  for (const OutputKind& kind : OutputKinds()) {
    const char* value = std::getenv(std::string(kind.variable).c_str());
    if (value == nullptr) continue;
    const std::string problem = kind.problem(value);
    if (!problem.empty()) ++bad;
    lines.push_back("output " + Shown(kind, value) + (problem.empty() ? ": usable" : ": " + problem));
  }
  return lines;
}

void StartOutput(std::unique_ptr<Output> output, bool threaded) {
  if (Runners.empty() && PreviousExit == nullptr) PreviousExit = SetExitRoutine(EndOutputsAtExit);
  Runners.push_back(std::make_unique<OutputRunner>(std::move(output), threaded));
}

void StartOutputs(bool threaded) {
  for (const OutputKind& kind : OutputKinds()) {
    const char* value = std::getenv(std::string(kind.variable).c_str());
    if (value == nullptr) continue;
    const std::string problem = kind.problem(value);
    if (!problem.empty()) {
      PlatformNotice(Shown(kind, value) + ": " + problem + "; that output is off");
      continue;
    }
    StartOutput(kind.make(value), threaded);
  }
}

void HandToOutputs(const Record& record) {
  for (const std::unique_ptr<OutputRunner>& runner : Runners) runner->Take(record);
}

void HandStatusToOutputs(const StatusRecord& record) { HandToOutputs(record); }

void EndOutputs() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(OutputEndMs);
  for (const std::unique_ptr<OutputRunner>& runner : Runners) {
    if (!runner->Finish(deadline)) PlatformNotice(runner->output().Name() + ": had no time to write all it held");
    const std::uint64_t dropped = runner->Dropped();
    if (dropped > 0) {
      PlatformNotice(runner->output().Name() + ": " + std::to_string(dropped) + (dropped == 1 ? " record" : " records") +
                     " dropped in all");
    }
  }
}

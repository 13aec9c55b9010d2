/*
 * Registers this program's functions with the core, so that records, statuses, health readings and
 * lasting problems leave it through these callbacks while the core names neither outputs nor
 * platform.
 */
#include "app/wiring.h"

#include "app/telemetry_setting.h"
#include "core/handoff.h"
#include "core/health.h"
#include "outputs/outputs.h"
#include "platform/dos/problems.h"
#include "platform/host/host_port.h"
#include "platform/host/journal.h"
#include "platform/host/notice.h"
#include "platform/host/status.h"

namespace {

void RaiseNotice(std::string_view subject, std::string_view message) {
  PlatformProblem(std::string(subject), JournalTextCp437(message));
}
void ClearNotice(std::string_view subject) { EndPlatformProblem(std::string(subject)); }

void ReadHostHealth(std::uint8_t tnc_port, HostHealth& health) {
  // Port numbers count from 1: a tnc_port of 0 or above ComPortCount adds no paths, and the
  // outputs' health is read either way.
  if (tnc_port >= 1 && tnc_port <= ComPortCount) HostPorts()[tnc_port].AddBeaconPaths(health);
  ReadOutputsHealth(health);
}

}  // namespace

void ConnectOutputs(bool threaded) {
  StartOutputs(threaded);
  StartTelemetry(threaded);
  SetRecordTaker(HandToOutputs);
  SetStatusTaker(HandStatusToOutputs);
  SetHostHealthReader(ReadHostHealth);
}

void ConnectProblems() { SetProblemShow({RaiseNotice, ClearNotice}); }

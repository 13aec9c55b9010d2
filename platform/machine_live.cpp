/*
 * Starts live mode by resetting the machine, then filling each COM port's host slot from its
 * environment variable.
 */
#include <cstdlib>
#include <string>

#include "platform/link.h"
#include "platform/link_host.h"
#include "platform/machine.h"

void StartLiveMachine() {
  ResetMachine(MachineMode::Live, PollTickFromEnvironment(std::getenv("METEOBCN_POLL_NS")));
  for (int com = 1; com <= ComPortCount; ++com) {
    const std::string variable = "METEOBCN_COM" + std::to_string(com);
    // COM1 goes to index 0.
    HostPorts()[com - 1] = HostPortFromSetting(com, std::getenv(variable.c_str()));
  }
}

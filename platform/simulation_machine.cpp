/*
 * Resets the machine, then puts a scripted or an absent link on each COM port and remembers the
 * scripted ones, so that a test can read back what they were sent.
 */
#include <memory>

#include "platform/link.h"
#include "platform/link_script.h"
#include "platform/machine.h"
#include "platform/simulation.h"

namespace {

// Borrowed pointers, index 0 for COM1, null for an absent port; ownership of each link goes to its
// HostPort.
std::array<const ScriptedLink*, ComPortCount> scripted_links{};

}  // namespace

void StartSimulatedMachine(const std::array<LinkScript, 5>& com, std::uint64_t poll_tick_ns) {
  ResetMachine(MachineMode::Simulation, poll_tick_ns);
  for (int i = 0; i < ComPortCount; ++i) {
    const LinkScript& script = com[i + 1];
    scripted_links[i] = nullptr;
    if (!script.present) {
      HostPorts()[i] = HostPort();
      continue;
    }
    auto link = std::make_unique<ScriptedLink>(script);
    // Taken before the move below empties link.
    scripted_links[i] = link.get();
    HostPorts()[i] = HostPort(i + 1, "script", std::move(link));
  }
}

const std::vector<SentByte>& ScriptedSent(int port) {
  static const std::vector<SentByte> nothing;
  if (port < 1 || port > ComPortCount || scripted_links[port - 1] == nullptr) {
    return nothing;
  }
  return scripted_links[port - 1]->Sent();
}

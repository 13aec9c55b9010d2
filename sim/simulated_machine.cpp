/*
 * Restarts the machine model and puts a scripted link behind each present COM port, keeping a raw
 * pointer to it so that the bytes sent there can be read back. All ports are filled in before they
 * are attached together.
 */
#include "sim/simulated_machine.h"

#include <memory>
#include <utility>

#include "platform/host/host_port.h"

namespace {

std::array<const ScriptedLink*, ComPortCount + 1> scripted_links{};
std::function<void(const PortAccess&)> port_trace;

void TraceAccess(const PortAccess& access) { port_trace(access); }

}  // namespace

void StartSimulatedMachine(const std::array<LinkScript, ComPortCount + 1>& com, std::uint64_t poll_tick_ns) {
  ResetMachine(poll_tick_ns);
  for (int port = 1; port <= ComPortCount; ++port) {
    const LinkScript& script = com[port];
    scripted_links[port] = nullptr;
    if (!script.present) {
      HostPorts()[port] = HostPort();
      continue;
    }
    auto link = std::make_unique<ScriptedLink>(script);
    // Taken before the move: from then on the host port owns the link, and this pointer is good
    // only as long as that port keeps it.
    scripted_links[port] = link.get();
    HostPorts()[port] = HostPort(port, "script", std::move(link));
  }
  AttachHostPorts();
}

const std::vector<SentByte>& ScriptedSent(int port) {
  static const std::vector<SentByte> nothing;
  if (port < 1 || port > ComPortCount || scripted_links[port] == nullptr) {
    return nothing;
  }
  return scripted_links[port]->Sent();
}

void TracePorts(std::function<void(const PortAccess&)> trace) {
  port_trace = std::move(trace);
  // With an empty function the observer is removed, so TraceAccess is not left calling nothing.
  SetPortObserver(port_trace ? TraceAccess : nullptr);
}

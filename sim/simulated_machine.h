// The simulated machine on its own, for register-level tests: machine time 0, the PC at power-on,
// scripted links on COM1..COM4, nothing sleeping; and a trace of the I/O bus.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "sim/scripted_link.h"

// com: index 1..4 for COM1..COM4 (element 0 unused); an absent script is an absent port.
void StartSimulatedMachine(const std::array<LinkScript, ComPortCount + 1>& com,
                           std::uint64_t poll_tick_ns = DefaultPollTickNs);
// What the program has sent on a scripted port 1..4 since the machine started (empty otherwise).
const std::vector<SentByte>& ScriptedSent(int port);

// Every I/O port access, in the order they happen (an empty function: none).
void TracePorts(std::function<void(const PortAccess&)> trace);

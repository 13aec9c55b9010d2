// What the fuzz targets share: the system is global state, so every input starts from the same
// one, as the program has it at start-up, on a simulated machine with scripted links.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/scripted_link.h"

// The system as after its start-up (before the configuration is read): empty groups and report,
// an empty history, the settings' defaults, a blank screen, the ports not installed; the machine
// at time 0 with the scripted links com (1..4) attached. Safe to call for every input.
void StartFuzzedSystem(const std::array<LinkScript, 5>& com);

// METEOBCN.INI in a scratch directory made current once, for the whole fuzzing run.
void WriteFuzzedConfig(const std::uint8_t* data, std::size_t size);
void WriteFuzzedConfig(const std::string& text);

// The minute work of a pass that found a complete set, at the next minute of the day: the
// report finishing, the beacon status and, when due, the beacon.
void FinishFuzzedMinute();

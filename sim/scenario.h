// The simulation kit: runs the whole program from its start, in a fresh process, against scripted
// serial links, scripted keys and a clock driven by machine time, and hands back what it showed and sent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/clock.h"
#include "platform/dos/console.h"
#include "platform/pc/machine.h"
#include "sim/scripted_keys.h"
#include "sim/scripted_link.h"
#include "sim/simulated_clock.h"

struct Scenario {
  std::optional<std::string> config_file;  // METEOBCN.INI in a scratch directory; nullopt: no file
  ClockDate start_date{2026, 12, 5, 6};
  ClockTime start_time{14, 0, 0, 0};
  std::vector<ClockStep> clock_steps;            // the clock of day moved during the run
  std::array<LinkScript, ComPortCount + 1> com;  // index 1..4 for COM1..COM4
  std::vector<ScriptedKey> keys;
  std::uint64_t run_limit_ms = 60'000;  // machine time after which the run is stopped
  // Machine time per poll. A coarser tick stands for a slower PC: its bounded waits last longer,
  // and still end as soon as a byte arrives. Keep it well below a character time of the links.
  std::uint64_t poll_tick_ns = DefaultPollTickNs;
  // Poll by poll, as the PC ran, instead of letting idle polls pass in one step: for comparing.
  bool poll_by_poll = false;
  // Record the bytes that cross the UARTs' data register (RBR reads, THR writes) and the EOIs.
  bool trace_data = false;
  // Machine time paced by the live pacing, over a wall clock of the kit's own that only its
  // sleeps move (each ppoll(2) sleeps its whole timeout at once): what it does must change
  // nothing the program does.
  bool live_pacing = false;
  // Wall time after which the run is killed (a program caught in a loop).
  std::uint64_t wall_limit_ms = 60'000;
};

// One access of the data trace, at its machine time.
struct TracedAccess {
  std::uint64_t at_ns;
  bool out;
  std::uint16_t port;
  std::uint8_t value;
  bool operator==(const TracedAccess&) const = default;
};

struct ScenarioResult {
  int exit_code = -1;
  bool stopped_at_limit = false;  // the run was ended by run_limit_ms, not by the program
  std::array<std::array<Cell, ScreenColumns + 1>, ScreenRows + 1> screen{};  // [row][column], 1-based
  std::uint16_t cursor_shape = 0;
  std::array<std::vector<SentByte>, ComPortCount + 1> sent;  // per COM port 1..4
  std::vector<std::string> notices;                          // PlatformNotice messages
  std::vector<TracedAccess> data_trace;                      // with Scenario::trace_data
  // With Scenario::live_pacing: how many sleeps it took and how long they lasted together.
  std::uint64_t paced_sleeps = 0;
  std::uint64_t paced_sleep_ns = 0;
  // Empty when the program ended and handed its result back; otherwise what went wrong (a crash
  // with its signal, a run over the wall-clock limit), and the fields above are as far as known.
  std::string failure;

  // Row text of columns first..last (1-based, inclusive), code page 437 bytes as they are.
  std::string Row(int row, int first = 1, int last = ScreenColumns) const;
  Attribute AttributeAt(int column, int row) const { return screen[row][column].attribute; }
  std::string SentText(int port) const;  // every byte sent on the port, in order
};

// Runs program (the system's entry, which never returns: it ends with Halt) in a forked child, in a
// scratch directory that holds only METEOBCN.INI (when given) and is removed afterwards. The run
// limit ends the child as the break key would (exit code 255, exit routines run). A child that
// crashes gives exit_code 128 + signal; one that runs past its wall_limit_ms is killed.
ScenarioResult RunScenario(const Scenario& scenario, void (*program)());

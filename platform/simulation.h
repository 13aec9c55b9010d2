// The simulation kit: runs the whole program from its start, in a fresh process, against scripted
// serial links, scripted keys and a clock driven by machine time, and hands back what it showed and sent.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/machine.h"

// Bytes that a scripted link delivers to its UART once machine time reaches at_ms.
struct ScriptedBytes {
  std::uint64_t at_ms;
  std::string bytes;
};

struct SentByte {
  std::uint64_t at_ms;
  std::uint8_t byte;
};

// Answers the bytes the program sends on a link: called once per byte sent, with the machine
// time; whatever it returns is delivered back on the same link right away (in arrival order).
using Responder = std::function<std::string(std::uint8_t sent, std::uint64_t at_ms)>;

struct LinkScript {
  bool present = false;  // false: an absent port (bytes in: none; bytes out vanish)
  std::vector<ScriptedBytes> incoming;
  Responder responder;
};

// A key at a machine time; a scan code key (character 0) is read as 0 and then scan.
struct ScriptedKey {
  std::uint64_t at_ms;
  std::uint8_t character;
  std::uint8_t scan = 0;
};

struct Scenario {
  std::optional<std::string> config_file;  // METEOBCN.INI in a scratch directory; nullopt: no file
  ClockDate start_date{2026, 12, 5, 6};
  ClockTime start_time{14, 0, 0, 0};
  std::array<LinkScript, 5> com;  // index 1..4 for COM1..COM4
  std::vector<ScriptedKey> keys;
  std::uint64_t run_limit_ms = 60'000;  // machine time after which the run is stopped
  // Machine time per poll. A coarser tick stands for a slower PC: its bounded waits last longer,
  // and still end as soon as a byte arrives. Keep it well below a character time of the links.
  std::uint64_t poll_tick_ns = DefaultPollTickNs;
};

struct ScenarioResult {
  int exit_code = -1;
  bool stopped_at_limit = false;  // the run was ended by run_limit_ms, not by the program
  std::array<std::array<Cell, ScreenColumns + 1>, ScreenRows + 1> screen{};  // [row][column], 1-based
  std::uint16_t cursor_shape = 0;
  std::array<std::vector<SentByte>, 5> sent;  // per COM port 1..4
  std::vector<std::string> notices;           // PlatformNotice messages
  // Empty when the program ended and handed its result back; otherwise what went wrong (a crash
  // with its signal, a run over the wall-clock limit), and the fields above are as far as known.
  std::string failure;

  // Row text of columns first..last (1-based, inclusive), code page 437 bytes as they are.
  std::string Row(int row, int first = 1, int last = ScreenColumns) const;
  Attribute AttributeAt(int column, int row) const { return screen[row][column].attribute; }
  std::string SentText(int port) const;  // every byte sent on the port, in order
};

// The simulated machine on its own, for register-level tests: machine time 0, the PC at power-on,
// scripted links on COM1..COM4 (index 1..4; an absent script is an absent port). No sleeping.
void StartSimulatedMachine(const std::array<LinkScript, 5>& com, std::uint64_t poll_tick_ns = DefaultPollTickNs);
// What the program has sent on a scripted port 1..4 since the machine started (empty otherwise).
const std::vector<SentByte>& ScriptedSent(int port);

// Every I/O port access, in the order they happen (an empty function: none).
struct PortAccess {
  bool out;
  std::uint16_t port;
  std::uint8_t value;
};
void TracePorts(std::function<void(const PortAccess&)> trace);

// Runs program (the system's entry, which never returns: it ends with Halt) in a forked child, in a
// scratch directory that holds only METEOBCN.INI (when given) and is removed afterwards. The run
// limit ends the child as the break key would (exit code 255, exit routines run). A child that
// crashes gives exit_code 128 + signal; one that runs past ScenarioWallLimitMs of wall time is killed.
constexpr std::uint64_t ScenarioWallLimitMs = 60'000;
ScenarioResult RunScenario(const Scenario& scenario, void (*program)());

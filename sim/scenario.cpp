/*
 * Runs a program in a forked child against a simulated PC and carries what it did back to the
 * parent through a pipe. RunScenario prepares the scratch directory and the pipe, then RunChild
 * installs screen, keys, clock and links before it calls the program. When the program ends, the
 * final hook has SendResult serialise the outcome through Writer, and the parent's ParseResult
 * reads it back through Reader. The file-level variables change in the child alone, so the parent
 * learns of them only from that payload.
 */
#include "sim/scenario.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/dos/exit.h"
#include "platform/dos/platform_end.h"
#include "platform/host/notice.h"
#include "platform/host/pacing.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/pc/uart.h"
#include "platform/pc/uart_regs.h"
#include "sim/memory_console.h"
#include "sim/simulated_clock.h"
#include "sim/simulated_machine.h"

namespace {

constexpr std::uint64_t NsPerMs = 1'000'000;

bool stopped_at_limit = false;
std::vector<TracedAccess> data_trace;

// Offset 0 of a UART: RBR or THR (or the divisor's low byte while DLAB is set, written only
// while the port is set up); 0x20 to the 8259's command port: an EOI.
void TraceData(const PortAccess& access) {
  // The mask yields the register offset only while UartRegisterSpan is a power of two and UART
  // bases are multiples of it: with a span of 8, 0x3F8 gives 0 and 0x3FD gives 5.
  const bool uart_data = UartAt(access.port) != 0 && (access.port & (UartRegisterSpan - 1)) == UART_RX;
  const bool eoi = access.out && access.port == PicCommandPort && access.value == PicEoi;
  if (uart_data || eoi) data_trace.push_back({MachineTimeNs(), access.out, access.port, access.value});
}

// The live pacing's wall clock in a scenario: moved only by its sleeps.
std::uint64_t paced_sleeps = 0;
std::int64_t paced_wall_ns = 0;

std::int64_t PacedWallNs() { return paced_wall_ns; }
// Adds the whole timeout to the kit's clock and returns 0, which is how ppoll reports a timeout.
// The timeout is read unconditionally, so it must not be null; 1 s and 500 ns move the clock by
// 1,000,000,500 ns.
int PacedPpoll(pollfd* /*fds*/, nfds_t /*count*/, const timespec* timeout, const sigset_t* /*mask*/) {
  ++paced_sleeps;
  paced_wall_ns += static_cast<std::int64_t>(timeout->tv_sec) * 1'000'000'000 + timeout->tv_nsec;
  return 0;
}
constexpr PacingHost PacedHost{PacedWallNs, PacedWallNs, PacedPpoll};

void StopAtLimit() {
  stopped_at_limit = true;
  Halt(BreakExitCode);
}

// The child's result travels as plain little-endian fields: exit code, limit flag, cursor shape,
// the screen cells row by row, the sent bytes of COM1..COM4 and the notices.
class Writer {
 public:
  // Copies the value's bytes in host order, so T must be trivially copyable and as wide as the
  // type later given to Reader::Get.
  template <typename T>
  void Put(T value) {
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  // A 32-bit length goes first, so the text may hold any byte, zero included.
  void PutText(const std::string& text) {
    Put(static_cast<std::uint32_t>(text.size()));
    out_ += text;
  }
  // A pipe write can be interrupted or take only part of the data: EINTR is retried, and a partial
  // write resumes at the first unsent byte.
  bool SendTo(int fd) const {
    std::size_t done = 0;
    while (done < out_.size()) {
      const ssize_t n = ::write(fd, out_.data() + done, out_.size() - done);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  std::string out_;
};

class Reader {
 public:
  explicit Reader(const std::string& in) : in_(in) {}
  template <typename T>
  bool Get(T& value) {
    // at_ never exceeds the size, so the subtraction cannot wrap. A short input leaves both value
    // and position unchanged.
    if (in_.size() - at_ < sizeof value) {
      return false;
    }
    std::memcpy(&value, in_.data() + at_, sizeof value);
    at_ += sizeof value;
    return true;
  }
  bool GetText(std::string& text) {
    std::uint32_t size = 0;
    if (!Get(size) || in_.size() - at_ < size) {
      return false;
    }
    text.assign(in_, at_, size);
    at_ += size;
    return true;
  }

 private:
  const std::string& in_;
  std::size_t at_ = 0;
};

// Each field written here has its counterpart in ParseResult, so order and widths must change in
// both together. A count precedes each list of varying length, while the screen has a fixed size
// and needs none.
void SendResult(int fd, int exit_code) {
  FinishHeldBytes(MachineTimeNs());
  Writer out;
  out.Put(static_cast<std::int32_t>(exit_code));
  out.Put(static_cast<std::uint8_t>(stopped_at_limit ? 1 : 0));
  out.Put(CursorShape());
  for (int row = 1; row <= ScreenRows; ++row) {
    for (int column = 1; column <= ScreenColumns; ++column) {
      const Cell cell = ScreenCell(column, row);
      out.Put(cell.character);
      out.Put(cell.attribute);
    }
  }
  for (int port = 1; port <= ComPortCount; ++port) {
    const std::vector<SentByte>& sent = ScriptedSent(port);
    out.Put(static_cast<std::uint32_t>(sent.size()));
    for (const SentByte& byte : sent) {
      out.Put(byte.at_ms);
      out.Put(byte.byte);
    }
  }
  const std::vector<std::string>& notices = PlatformNotices();
  out.Put(static_cast<std::uint32_t>(notices.size()));
  for (const std::string& notice : notices) {
    out.PutText(notice);
  }
  out.Put(static_cast<std::uint32_t>(data_trace.size()));
  for (const TracedAccess& access : data_trace) {
    out.Put(access.at_ns);
    out.Put(static_cast<std::uint8_t>(access.out ? 1 : 0));
    out.Put(access.port);
    out.Put(access.value);
  }
  out.Put(paced_sleeps);
  out.Put(static_cast<std::uint64_t>(paced_wall_ns));
  out.SendTo(fd);
}

// Returns false at the first field the payload is too short for, keeping in result what was read
// until then. An empty payload, from a child that died early, already fails on the exit code.
bool ParseResult(const std::string& in, ScenarioResult& result) {
  Reader reader(in);
  std::int32_t exit_code = 0;
  std::uint8_t stopped = 0;
  if (!reader.Get(exit_code) || !reader.Get(stopped) || !reader.Get(result.cursor_shape)) {
    return false;
  }
  result.exit_code = exit_code;
  result.stopped_at_limit = stopped != 0;
  for (int row = 1; row <= ScreenRows; ++row) {
    for (int column = 1; column <= ScreenColumns; ++column) {
      Cell& cell = result.screen[row][column];
      if (!reader.Get(cell.character) || !reader.Get(cell.attribute)) {
        return false;
      }
    }
  }
  for (int port = 1; port <= ComPortCount; ++port) {
    std::uint32_t count = 0;
    if (!reader.Get(count)) {
      return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      SentByte byte{};
      if (!reader.Get(byte.at_ms) || !reader.Get(byte.byte)) {
        return false;
      }
      result.sent[port].push_back(byte);
    }
  }
  std::uint32_t notices = 0;
  if (!reader.Get(notices)) {
    return false;
  }
  for (std::uint32_t i = 0; i < notices; ++i) {
    std::string notice;
    if (!reader.GetText(notice)) {
      return false;
    }
    result.notices.push_back(std::move(notice));
  }
  std::uint32_t traced = 0;
  if (!reader.Get(traced)) {
    return false;
  }
  for (std::uint32_t i = 0; i < traced; ++i) {
    TracedAccess access{};
    std::uint8_t out = 0;
    if (!reader.Get(access.at_ns) || !reader.Get(out) || !reader.Get(access.port) || !reader.Get(access.value)) {
      return false;
    }
    access.out = out != 0;
    result.data_trace.push_back(access);
  }
  return reader.Get(result.paced_sleeps) && reader.Get(result.paced_sleep_ns);
}

// Ends in _exit or Halt, so the child never falls through into the parent's half of RunScenario.
[[noreturn]] void RunChild(const Scenario& scenario, void (*program)(), const std::string& scratch, int fd) {
  // Must come before the configuration file is written, because that name is relative. _exit skips
  // the exit handlers inherited from the parent; as no payload was sent, the run is reported with
  // exit code 127.
  if (::chdir(scratch.c_str()) != 0) {
    std::perror("scenario: cannot enter the scratch directory");
    _exit(127);
  }
  if (scenario.config_file) {
    std::ofstream("METEOBCN.INI", std::ios::binary) << *scenario.config_file;
  }
  UseMemoryConsole();
  UseScriptedKeys(scenario.keys);
  UseSimulatedClock(scenario.start_date, scenario.start_time, scenario.clock_steps);
  SetIdleJumps(!scenario.poll_by_poll);
  StartSimulatedMachine(scenario.com, scenario.poll_tick_ns);
  if (scenario.trace_data) {
    data_trace.clear();
    SetPortObserver(TraceData);
  }
  if (scenario.live_pacing) {
    SetPacingHost(&PacedHost);
    StartPacing(true);
  }
  stopped_at_limit = false;
  constexpr std::uint64_t Forever = std::numeric_limits<std::uint64_t>::max();
  // Clamps instead of letting the product wrap: 60,000 ms gives 60,000,000,000 ns, while anything
  // above 18,446,744,073,709 ms becomes the largest 64-bit value.
  const std::uint64_t limit_ns = scenario.run_limit_ms > Forever / NsPerMs ? Forever : scenario.run_limit_ms * NsPerMs;
  SetMachineLimit(limit_ns, StopAtLimit);
  SetPlatformFinalHook([fd](int exit_code) { SendResult(fd, exit_code); });
  program();
  // A program that returns is ended like one that halted with code 0.
  Halt(0);
}

}  // namespace

// Columns are clamped to the screen: if it is 80 wide, first 78 and last 90 give three characters.
// A row off the screen, or first beyond last, gives an empty string.
std::string ScenarioResult::Row(int row, int first, int last) const {
  std::string text;
  if (row < 1 || row > ScreenRows) {
    return text;
  }
  for (int column = std::max(first, 1); column <= std::min(last, ScreenColumns); ++column) {
    text += screen[row][column].character;
  }
  return text;
}

std::string ScenarioResult::SentText(int port) const {
  std::string text;
  if (port >= 1 && port <= ComPortCount) {
    for (const SentByte& byte : sent[port]) {
      text += static_cast<char>(byte.byte);
    }
  }
  return text;
}

ScenarioResult RunScenario(const Scenario& scenario, void (*program)()) {
  ScenarioResult result;
  std::string scratch = (std::filesystem::temp_directory_path() / "meteobcn-scenario-XXXXXX").string();
  int pipe_fds[2];
  if (::mkdtemp(scratch.data()) == nullptr || ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    result.failure = std::string("cannot prepare the run: ") + std::strerror(errno);
    return result;
  }
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    RunChild(scenario, program, scratch, pipe_fds[1]);
  }
  ::close(pipe_fds[1]);
  // The parent's write end is closed by now, which lets read report end of file once the child's
  // copy is gone too. The pipe is read before waitpid, as a child with more output than the pipe
  // holds would otherwise block in write and never exit.
  std::string payload;
  bool timed_out = false;
  if (child > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(scenario.wall_limit_ms);
    char buffer[65536];
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timed_out = true;
        ::kill(child, SIGKILL);
        break;
      }
      pollfd wait{pipe_fds[0], POLLIN, 0};
      if (::poll(&wait, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
        break;
      }
      const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (n > 0) {
        payload.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        break;
      }
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
  std::error_code ignored;
  // The error_code overload keeps a failed cleanup from throwing and losing the result.
  std::filesystem::remove_all(scratch, ignored);

  const bool parsed = ParseResult(payload, result);
  // The order matters: a timed-out child was ended with SIGKILL and would also match the signal
  // case. A signal replaces any exit code already parsed, so SIGSEGV (11) gives 139.
  if (child < 0) {
    result.failure = std::string("cannot start the program: ") + std::strerror(errno);
  } else if (timed_out) {
    result.failure =
        "the program ran past " + std::to_string(scenario.wall_limit_ms / 1000) + " s of wall time and was killed";
  } else if (waited && WIFSIGNALED(status)) {
    result.exit_code = 128 + WTERMSIG(status);
    result.failure = "the program was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                     strsignal(WTERMSIG(status)) + ")";
  } else if (!parsed) {
    result.exit_code = waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.failure =
        "the program ended (exit code " + std::to_string(result.exit_code) + ") without handing back its screen";
  }
  if (!result.failure.empty()) {
    std::fprintf(stderr, "RunScenario: %s\n", result.failure.c_str());
  }
  return result;
}

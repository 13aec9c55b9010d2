#include "platform/host/startup.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/console.h"
#include "platform/dos/platform_end.h"
#include "platform/host/host_port.h"
#include "platform/host/link_setting.h"
#include "platform/host/notice.h"
#include "platform/host/pacing.h"
#include "platform/host/terminal.h"
#include "platform/pc/machine.h"

namespace {

constexpr std::uint64_t MaxPollTickNs = 1'000'000'000;

void EndLivePlatform() {
  EndTerminal();
  RepeatNoticesAtEnd();
}

}  // namespace

std::uint64_t PollTickFromEnvironment(const char* value) {
  if (value == nullptr) {
    return DefaultPollTickNs;
  }
  std::uint64_t tick = 0;
  const char* end = value + std::strlen(value);
  const auto [rest, error] = std::from_chars(value, end, tick);
  if (error != std::errc{} || rest != end || rest == value || tick == 0 || tick > MaxPollTickNs) {
    PlatformNotice(std::string(PollNsVariable) + " \"" + std::string(value) +
                   "\" is not a number of nanoseconds from 1 to " + std::to_string(MaxPollTickNs) +
                   "; using the default, " + std::to_string(DefaultPollTickNs) + " ns");
    return DefaultPollTickNs;
  }
  return tick;
}

void StartLiveMachine() {
  ResetMachine(PollTickFromEnvironment(std::getenv(PollNsVariable)));
  for (int com = 1; com <= ComPortCount; ++com) {
    const std::string variable = "METEOBCN_COM" + std::to_string(com);
    HostPorts()[com] = HostPortFromSetting(com, std::getenv(variable.c_str()));
  }
  AttachHostPorts();
  StartPacing(true);
}

bool StartLivePlatform() {
  // Before curses starts: it takes SIGINT and SIGTERM for itself when they are still at their defaults.
  InstallBreakHandlers();
  InstallFatalHandlers();
  const bool shown = StartLiveConsole();
  StartLiveMachine();
  return shown;
}

bool StartLiveConsole() {
  // Registered before the terminal starts; EndTerminal does nothing while there is none.
  SetPlatformRestore(EndLivePlatform);
  ResetConsole();
  if (!StartTerminal()) return false;
  SetPacingKeyboard(STDIN_FILENO);
  return true;
}

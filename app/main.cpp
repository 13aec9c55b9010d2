// The program: the options, then the system on the live platform, or the configuration check.
#include <cstdio>

#include "app/config_check.h"
#include "app/options.h"
#include "app/wiring.h"
#include "config/configuration.h"
#include "core/log_window.h"
#include "core/program.h"
#include "core/tnc_monitor.h"
#include "platform/dos/textfile.h"
#include "platform/host/journal.h"
#include "platform/host/startup.h"

namespace {

// Without a screen, the log window's lines go to the journal as they are written, and so do the
// lines of the TNC window, told apart by their prefix. An APRS-IS server's "#" comments are its
// keep-alives, no news.
void JournalLogLine(const Text& line) { WriteJournalLine(stderr, JournalTextCp437(line.View())); }
void JournalTncLine(const Text& line) {
  if (line.At(1) == '#') return;
  WriteJournalLine(stderr, "TNC: " + JournalTextCp437(line.View()));
}

}  // namespace

int main(int argc, char** argv) {
  const ProgramOptions options = ParseOptions(argc, argv);
  if (!options.config_path.empty()) SetFilePath(ConfigFileName, options.config_path);
  switch (options.mode) {
    case ProgramMode::Help:
      std::fputs(HelpText().c_str(), stdout);
      return 0;
    case ProgramMode::Version:
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    case ProgramMode::Check:
      return CheckConfiguration();
    case ProgramMode::UsageError:
      std::fputs(UsageErrorText(options.error).c_str(), stderr);
      return ExitUsage;
    case ProgramMode::Run:
      break;
  }
  if (!StartLivePlatform()) {
    SetLogCopy(JournalLogLine);
    SetTncCopy(JournalTncLine);
  }
  ConnectOutputs(true);
  ConnectProblems();
  MeteoBcnMain();
}

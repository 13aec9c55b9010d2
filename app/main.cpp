// The program: the options, then the system on the live platform, or the configuration check.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "config/configuration.h"
#include "config/entry_records.h"
#include "config/tnc_dialogue.h"
#include "core/log_window.h"
#include "core/program.h"
#include "core/shared.h"
#include "platform/dos/console.h"
#include "platform/host/journal.h"
#include "platform/host/link_setting.h"
#include "app/options.h"
#include "app/wiring.h"
#include "outputs/outputs.h"
#include "platform/host/startup.h"
#include "trend/beacon_status.h"

namespace {

void PrintLine(const Text& line) { WriteJournalLine(stdout, JournalTextCp437(line.View())); }

// Without a screen, the log window's lines go to the journal as they are written.
void JournalLogLine(const Text& line) { WriteJournalLine(stderr, JournalTextCp437(line.View())); }

// The file through the run's own reader, entry by entry, then the TNC command lines; no port is
// set up, nothing is drawn.
int CheckConfiguration() {
  ResetConsole();
  std::error_code error;
  const std::string directory = std::filesystem::current_path(error).string();
  std::string opened = std::string(ConfigFileName) + " in " + directory;
  if (!ConfigFile.Open(ConfigFileName)) opened += ": " + ConfigFile.OpenError() + "; every entry takes its default";
  WriteJournalLine(stdout, JournalText(opened));
  ReadSettings();
  int fell_back = 0;
  for (int entry = 1; entry <= EntryCount; ++entry) {
    PrintLine(EntryReport(entry));
    for (int note = 1; note <= EntryRecords[entry].NoteCount; ++note) PrintLine(EntryNoteReport(entry, note));
    if (EntryRecords[entry].NoteCount > 0) ++fell_back;
  }
  for (int index = 1; index <= ScheduleCount; ++index) PrintLine(ScheduleEntryReport(index));
  while (!ConfigFile.AtEnd()) {
    ReadEntry(ConfigLine);
    LearnMyCall(ConfigLine);
    const std::string where = EntryLineNumber == 0 ? "past the end" : "line " + std::to_string(EntryLineNumber);
    WriteJournalLine(stdout, "TNC command, " + where + " \"" + JournalTextCp437(ConfigLine.View()) + "\"");
  }
  ConfigFile.Close();
  PrintLine(Text("callsign on the screen: ") + MyCall);
  PrintLine(HeaderReport());
  int bad_outputs = 0;
  for (const std::string& line : CheckOutputSettings(bad_outputs)) WriteJournalLine(stdout, JournalText(line));
  int bad_links = 0;
  for (const std::uint8_t com : {WxPort, TncPort}) {
    if (com < 1 || com > 4 || (com == TncPort && com == WxPort)) continue;
    const std::string variable = "METEOBCN_COM" + std::to_string(com);
    const LinkSettingCheck check = CheckLinkSetting(com, std::getenv(variable.c_str()), com == WxPort);
    WriteJournalLine(stdout, JournalText((com == WxPort ? "station port: " : "TNC port: ") + check.line));
    if (!check.usable) ++bad_links;
  }
  if (fell_back == 0) {
    PrintLine("every entry as written");
  } else {
    PrintLine(IntToText(fell_back) + (fell_back == 1 ? " entry falls back" : " entries fall back") +
              " (the entries: docs/configuration.md, installed in /usr/share/doc/meteobcn)");
  }
  if (bad_outputs > 0) {
    WriteJournalLine(stdout, std::to_string(bad_outputs) + (bad_outputs == 1 ? " output setting" : " output settings") +
                                 " cannot be used (docs/outputs.md)");
  }
  if (bad_links > 0) {
    WriteJournalLine(stdout, std::to_string(bad_links) + (bad_links == 1 ? " port setting" : " port settings") +
                                 " cannot be used (docs/links.md)");
  }
  if (fell_back == 0 && bad_outputs == 0 && bad_links == 0) return 0;
  return ExitCheckFellBack;
}

}  // namespace

int main(int argc, char** argv) {
  const ProgramOptions options = ParseOptions(argc, argv);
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
  if (!StartLivePlatform()) SetLogCopy(JournalLogLine);
  ConnectOutputs(true);
  MeteoBcnMain();
}

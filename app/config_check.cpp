#include "app/config_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "app/air_checks.h"
#include "app/options.h"
#include "app/telemetry_setting.h"
#include "config/configuration.h"
#include "config/entry_records.h"
#include "config/tnc_dialogue.h"
#include "core/shared.h"
#include "outputs/outputs.h"
#include "platform/dos/console.h"
#include "platform/dos/textfile.h"
#include "platform/host/aprs_is_framing.h"
#include "platform/host/journal.h"
#include "platform/host/link_setting.h"
#include "trend/beacon_status.h"

namespace {

// Code page 437 text, as the system holds it.
void PrintLine(std::string_view line) { WriteJournalLine(stdout, JournalTextCp437(line)); }

// A problem or a hint below the line it is about; problems are counted.
void Mark(const std::string& problem, int& problems) {
  if (problem.empty()) return;
  PrintLine("  problem: " + problem);
  ++problems;
}
void Hint(const std::string& hint) {
  if (!hint.empty()) PrintLine("  hint: " + hint);
}

std::string Counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

int CheckConfiguration() {
  ResetConsole();
  std::error_code error;
  const std::string directory = std::filesystem::current_path(error).string();
  const std::string placed = ShownFileName(ConfigFileName);
  std::string opened = placed != ConfigFileName ? placed : std::string(ConfigFileName) + " in " + directory;
  if (!ConfigFile.Open(ConfigFileName)) opened += ": " + ConfigFile.OpenError() + "; every entry takes its default";
  WriteJournalLine(stdout, JournalText(opened));
  ReadSettings();
  int fell_back = 0;
  int problems = 0;
  for (int entry = 1; entry <= EntryCount; ++entry) {
    const EntryRecord& record = EntryRecords[entry];
    PrintLine(EntryReport(entry).View());
    for (int note = 1; note <= record.NoteCount; ++note) PrintLine(EntryNoteReport(entry, note).View());
    if (record.NoteCount > 0) ++fell_back;
    if (entry == 1 || entry == 2) Hint(PortEntryHint(entry == 1 ? WxPort : TncPort, record.Line.View()));
    if (entry == 3) Hint(SpeedEntryHint(record.Line.View()));
  }
  for (int index = 1; index <= ScheduleCount; ++index) PrintLine(ScheduleEntryReport(index).View());
  while (!ConfigFile.AtEnd()) {
    ReadEntry(ConfigLine);
    LearnMyCall(ConfigLine);
    const std::string where = EntryLineNumber == 0 ? "past the end" : "line " + std::to_string(EntryLineNumber);
    WriteJournalLine(stdout, "TNC command, " + where + " \"" + JournalTextCp437(ConfigLine.View()) + "\"");
    Text call;
    if (MyCallWritten(ConfigLine, call)) {
      const CallsignCheck check = CheckCallsign(call.View());
      Mark(check.problem, problems);
      if (!check.note.empty()) PrintLine("  note: " + check.note);
    } else if (LooksLikeSchedule(ConfigLine.View())) {
      Mark("looks like the schedule: is a line missing above?", problems);
    }
  }
  ConfigFile.Close();
  PrintLine((Text("callsign on the screen: ") + MyCall).View());
  PrintLine(HeaderReport().View());
  Mark(PositionProblem(BeaconHeader.View()), problems);
  int bad_outputs = 0;
  for (const std::string& line : CheckOutputSettings(bad_outputs)) WriteJournalLine(stdout, JournalText(line));
  for (const std::string& line : TelemetryCheckLines(std::getenv(TelemetryVariable), problems)) {
    WriteJournalLine(stdout, JournalText(line));
  }
  int bad_links = 0;
  int warnings = 0;
  for (const std::uint8_t com : {WxPort, TncPort}) {
    if (com < 1 || com > 4 || (com == TncPort && com == WxPort)) continue;
    const std::string variable = "METEOBCN_COM" + std::to_string(com);
    LinkSettingCheck check = CheckLinkSetting(com, std::getenv(variable.c_str()), com == WxPort);
    WriteJournalLine(stdout, JournalText((com == WxPort ? "station port: " : "TNC port: ") + check.line));
    if (!check.usable) ++bad_links;
    if (check.aprs_is) {
      AprsIsLoginCheck login =
          CheckAprsIsLogin(MyCall.View(), std::getenv(AprsIsPasscodeVariable), BeaconHeader.View());
      WriteJournalLine(stdout, JournalText("  " + login.line));
      check.warnings.insert(check.warnings.end(), login.warnings.begin(), login.warnings.end());
    }
    for (const std::string& warning : check.warnings) WriteJournalLine(stdout, JournalText("  warning: " + warning));
    warnings += static_cast<int>(check.warnings.size());
  }
  if (fell_back == 0) {
    PrintLine("every entry as written");
  } else {
    PrintLine(Counted(fell_back, "entry falls back", "entries fall back") +
              " (the entries: docs/configuration.md, installed in /usr/share/doc/meteobcn)");
  }
  if (problems > 0) PrintLine(Counted(problems, "problem", "problems") + " to mend before going on the air (above)");
  if (bad_outputs > 0) {
    PrintLine(Counted(bad_outputs, "output setting", "output settings") + " cannot be used (docs/outputs.md)");
  }
  if (bad_links > 0) PrintLine(Counted(bad_links, "port setting", "port settings") + " cannot be used (docs/links.md)");
  if (warnings > 0) {
    PrintLine(Counted(warnings, "warning", "warnings") + ": the run lives through " + (warnings == 1 ? "it" : "them") +
              ", but look (exit code 3 when nothing else is wrong)");
  }
  if (fell_back > 0 || problems > 0 || bad_outputs > 0 || bad_links > 0) return ExitCheckFellBack;
  return warnings > 0 ? ExitCheckWarning : 0;
}

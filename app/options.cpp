#include "app/options.h"

#include <string_view>

#include "app/environment.h"
#include "core/keys.h"
#include "outputs/outputs.h"
#include "platform/host/link_setting.h"

namespace {

constexpr std::string_view ProgramName = "meteobcn";
constexpr std::string_view Version = METEOBCN_VERSION;

}  // namespace

namespace {

std::string Shown(std::string_view argument) {
  std::string shown;
  // Control characters become '?', so an argument with a line break cannot split the one-line
  // message. Without the cast, bytes from 0x80 up would be negative where char is signed, and
  // UTF-8 letters would turn into '?' as well.
  for (const char c : argument) shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return shown;
}

}  // namespace

ProgramOptions ParseOptions(int argc, const char* const* argv) {
  ProgramOptions options;
  bool answered = false;  // --help, --version or --check seen
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--config") {
      // An empty path is refused just below, so a path that is not empty proves that the option
      // was seen before.
      if (!options.config_path.empty()) return {ProgramMode::UsageError, "--config given twice", {}};
      if (i + 1 >= argc || *argv[i + 1] == '\0') return {ProgramMode::UsageError, "--config needs a file's path", {}};
      // The next argument is the path whatever it looks like: "--config --check" names a file
      // called --check. The increment keeps the loop from reading it again as an option.
      options.config_path = argv[++i];
      continue;
    }
    ProgramMode mode = ProgramMode::Run;
    if (option == "--help") {
      mode = ProgramMode::Help;
    } else if (option == "--version") {
      mode = ProgramMode::Version;
    } else if (option == "--check") {
      mode = ProgramMode::Check;
    } else {
      return {ProgramMode::UsageError, "unknown option \"" + Shown(option) + "\"", {}};
    }
    // The flag is tested, not the mode, so the same option given twice is refused too.
    if (answered) return {ProgramMode::UsageError, "one of --help, --version and --check at most", {}};
    answered = true;
    options.mode = mode;
  }
  return options;
}

std::string VersionText() { return std::string(ProgramName) + " " + std::string(Version) + "\n"; }

std::string UsageErrorText(const std::string& error) {
  return std::string(ProgramName) + ": " + error +
         " (usage: meteobcn [--config PATH] [--help | --version | --check])\n";
}

namespace {

// The outputs' variables, from their table: "  METEOBCN_JSONL  a file's path, ...".
// Words after a column of names, wrapped within the 100 columns of the help.
std::string Wrapped(std::string_view words, std::size_t column) {
  constexpr std::size_t Width = 100;
  std::string text;
  // Holds the column reached so far; a value above column means that a word already stands on this
  // line.
  std::size_t line = column;
  while (!words.empty()) {
    const std::size_t blank = words.find(' ');
    const std::string_view word = words.substr(0, blank);
    // The 1 is the blank before the word: at column 95 a word of 4 ends at 100 and stays, one of 5
    // moves down. A word too long for any line is put on its own, uncut.
    if (line > column && line + 1 + word.size() > Width) {
      text += "\n" + std::string(column, ' ');
      line = column;
    } else if (line > column) {
      text += ' ';
      ++line;
    }
    text += word;
    line += word.size();
    // The last word needs its own case: npos + 1 wraps round to 0, so substr would return the same
    // words again and the loop would not end.
    words = blank == std::string_view::npos ? std::string_view() : words.substr(blank + 1);
  }
  return text;
}

constexpr std::size_t Column = 34;  // of the words after a variable

std::string OutputsHelp() {
  std::string text = "\nOutputs (docs/outputs.md), each on when its variable is set (the archive unless it is off):\n";
  for (const OutputKind& kind : OutputKinds()) {
    std::string line = "  " + std::string(kind.variable);
    line.resize(Column, ' ');
    std::string words(kind.form);
    for (std::size_t i = 0; i < kind.companions.size(); ++i) {
      words += (i == 0 ? "; with it " : i + 1 == kind.companions.size() ? " and " : ", ");
      words += kind.companions[i].variable;
    }
    text += line + Wrapped(words, Column) + "\n";
  }
  return text;
}

// "  Esc  end the program (exit code 0)", from the key table.
std::string KeysHelp() {
  std::string text;
  for (const KeyCommand& key : KeyCommands()) {
    std::string name = "  " + std::string(key.name);
    // Two blanks, up to four letters and a blank fill the 7 columns; a longer name needs a larger
    // number here, or it runs into the effect or is cut.
    name.resize(7, ' ');
    text += name + std::string(key.effect) + "\n";
  }
  return text + "  Ctrl-C, SIGTERM or SIGHUP end it at once with exit code 255.\n";
}

// "    tcp:HOST:PORT  a network serial server ...", from the table of link forms.
std::string LinkFormsHelp() {
  std::string text;
  for (const LinkForm& form : LinkForms()) {
    std::string name = "    " + std::string(form.form);
    name.resize(24, ' ');
    text += name + std::string(form.meaning) + "\n";
  }
  return text;
}

// "  METEOBCN_POLL_NS  nanoseconds of one poll ...", from the table of the other settings.
std::string EnvironmentHelp() {
  std::string text;
  for (const EnvironmentSetting& setting : EnvironmentSettings()) {
    std::string line = "  " + std::string(setting.variable);
    line.resize(Column, ' ');
    text += line + Wrapped(setting.meaning, Column) + "\n";
  }
  return text;
}

}  // namespace

std::string HelpText() {
  // The raw text is printed with its line breaks and indentation as typed. The rows put in between
  // end with a line break, so the text after them starts on a line of its own.
  return R"(usage: meteobcn [--config PATH] [--help | --version | --check]

An APRS weather beacon: reads a WM-918 weather station on one serial port, shows its readings on
an 80x25 screen and has a TNC on another port send a weather report every few minutes. It reads
METEOBCN.INI from the current directory, or the file --config names.

  (no option)  run the beacon
  --help       this text
  --version    the name and version
  --check      read METEOBCN.INI as a run would and tell, line by line, what each entry gives,
               which entries fall back to a default and what would not go on the air as meant
               (a callsign a TNC refuses, a header that is no APRS position), whether each
               output and port setting can be used, and warns of a device that is not there or
               not open to this user (with what gives access), of a name that does not resolve
               and of what an APRS-IS login would meet (the sample's position, a licensed
               callsign without its passcode), opening nothing; exit code 0 when all is well,
               1 when something is wrong, 3 for warnings only
  --config PATH  the configuration file to read instead of METEOBCN.INI in the current directory
               (with --check, or for the run); the run stays in the current directory

Keys while it runs:
)" + KeysHelp() +
         R"(
Environment:
  METEOBCN_COM1 .. METEOBCN_COM4  what each COM port is connected to, one of:
)" + LinkFormsHelp() +
         R"(    Several APRS-IS servers are tried in order: 'aprs-is:HOST:PORT|HOST:PORT', quoted. Unset:
    /dev/ttyS0 .. /dev/ttyS3. The TNC's port takes a comma-separated list, the same beacon on
    every path: kiss:tcp:127.0.0.1:8001,aprs-is:HOST:14580 (the TNC-2 model answers the set-up),
    or /dev/ttyUSB0,aprs-is:HOST:14580 (the real TNC answers; its converse lines are mirrored)
)" + EnvironmentHelp() +
         OutputsHelp() +
         R"(
Without a terminal on standard output (as a service) no screen is drawn: every line of the log
window, every line of the TNC window (after "TNC: ") and every notice goes to standard error, one
line each; the log window's Italian lines are told in English in the README.

More: man meteobcn; the settings are described in /usr/share/doc/meteobcn/configuration.md.
)";
}

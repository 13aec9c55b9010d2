// The key table, the table of link forms and that of the environment's other settings are the one
// source of the lists in --help, the README, the man page, docs/configuration.md and
// packaging/meteobcn.default; the README and the man page hold to the service's unit and to the
// lines the system writes.
#include <curses.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "app/environment.h"
#include "app/options.h"
#include "core/keys.h"
#include "outputs/outputs.h"
#include "platform/host/keyboard_map.h"
#include "platform/host/link_setting.h"

namespace {

// A file that can't be opened is reported here and read as empty text. The helper returns a value,
// so it can't use ASSERT, which returns without one; the caller goes on.
std::string SourceFile(const std::string& path) {
  std::ifstream file(std::string(METEOBCN_SOURCE_DIR) + "/" + path);
  EXPECT_TRUE(file) << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// roff reads a bare '-' as a hyphen; the docs mean the minus sign.
std::string Roff(std::string_view text) {
  std::string escaped;
  // Only '-' is escaped: "Ctrl-C" becomes "Ctrl\-C". Text that goes into the man page's expected
  // lists passes through here before it is searched for.
  for (const char c : text) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
  return escaped;
}

std::string Capitalised(std::string_view text) {
  std::string capitalised(text);
  capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
  return capitalised;
}

// The tables hold their texts without a capital or a full stop, as the help and the Markdown
// tables show them; the man page has them as sentences.
std::string Sentence(std::string_view text) { return Capitalised(text) + "."; }

// Fills with spaces up to the width and never cuts: a text already as long as the width comes back
// unchanged, with no gap after it.
std::string Padded(std::string text, std::size_t width) {
  text.resize(std::max(width, text.size()), ' ');
  return text;
}

// The list is searched for as one piece, so a row that is missing, changed or out of order fails,
// as does one put in between. As an EXPECT it lets the other documents be checked after a failure.
void ExpectListed(const std::string& file, const std::string& text, const std::string& list) {
  EXPECT_NE(text.find(list), std::string::npos) << file << " does not hold, as it stands:\n" << list;
}

TEST(KeyList, EachKeyHasItsOwnCodeAndName) {
  std::set<std::uint8_t> codes;
  std::set<std::string_view> names;
  // insert gives false in second for a value already in the set, so the message names the later of
  // two equal keys.
  for (const KeyCommand& key : KeyCommands()) {
    EXPECT_TRUE(codes.insert(key.code).second) << key.name;
    EXPECT_TRUE(names.insert(key.name).second) << key.name;
  }
}

TEST(KeyList, HelpReadmeAndManPageListTheKeyTable) {
  std::string help = "Keys while it runs:\n";
  std::string readme = "| Key | Effect |\n|---|---|\n";
  std::string man = ".SH KEYS\n";
  for (const KeyCommand& key : KeyCommands()) {
    // The effect starts after seven characters: for a name of one letter, two spaces, the letter
    // and four more spaces.
    help += Padded("  " + std::string(key.name), 7) + std::string(key.effect) + "\n";
    readme += "| " + std::string(key.name) + " | " + std::string(key.effect) + " |\n";
    man += ".TP\n.B " + Roff(key.name) + "\n" + Roff(Sentence(key.effect)) + "\n";
  }
  // Each expected list runs from its heading to the start of the Ctrl-C entry, which is not in the
  // key table. Both ends are thus fixed, and a key left in a document after it has gone from the
  // table fails too.
  ExpectListed("--help", HelpText(), help + "  Ctrl-C");
  ExpectListed("README.md", SourceFile("README.md"), readme + "| Ctrl-C |");
  ExpectListed("meteobcn.1.in", SourceFile("packaging/man/meteobcn.1.in"), man + ".TP\n.B Ctrl\\-C\n");
}

// The letters the docs name as scan codes are those the keyboard gives.
TEST(KeyList, ScanCodeLettersAreTheKeyboardsScanCodes) {
  struct Letter {
    std::string_view key;
    int curses_key;
    char letter;
  };
  // The scan code of such a key, read as a character, is a capital letter: F7 has scan code 65,
  // which is 'A', and Down has 80, which is 'P'.
  const Letter letters[] = {{"F7", KEY_F(7), 'A'},    {"F8", KEY_F(8), 'B'},   {"Home", KEY_HOME, 'G'},
                            {"PgUp", KEY_PPAGE, 'I'}, {"Down", KEY_DOWN, 'P'}, {"PgDn", KEY_NPAGE, 'Q'},
                            {"Ins", KEY_IC, 'R'},     {"Del", KEY_DC, 'S'}};
  const std::string readme = SourceFile("README.md");
  const std::string man = SourceFile("packaging/man/meteobcn.1.in");
  for (const Letter& letter : letters) {
    const PcKey key = MapFunctionKey(letter.curses_key);
    // Character 0 marks a key that has only a scan code, so the letter is compared with scan and
    // not with character.
    EXPECT_EQ(key.character, 0) << letter.key;
    EXPECT_EQ(key.scan, letter.letter) << letter.key;
    const std::string said = std::string(1, letter.letter) + "=" + std::string(letter.key);
    ExpectListed("README.md", readme, said);
    ExpectListed("meteobcn.1.in", man, said);
  }
}

// Every key without a character whose scan code is a command's code is named in the docs as
// acting as that command.
TEST(KeyList, DocsNameEachKeyWhoseScanCodeIsACommand) {
  struct NamedKey {
    std::string name;
    PcKey key;
  };
  std::vector<NamedKey> keys = {{"Up", MapFunctionKey(KEY_UP)},      {"Down", MapFunctionKey(KEY_DOWN)},
                                {"Left", MapFunctionKey(KEY_LEFT)},  {"Right", MapFunctionKey(KEY_RIGHT)},
                                {"Home", MapFunctionKey(KEY_HOME)},  {"End", MapFunctionKey(KEY_END)},
                                {"PgUp", MapFunctionKey(KEY_PPAGE)}, {"PgDn", MapFunctionKey(KEY_NPAGE)},
                                {"Ins", MapFunctionKey(KEY_IC)},     {"Del", MapFunctionKey(KEY_DC)}};
  // The function keys are asked for up to F10; F11 and F12 are not part of this check.
  for (int n = 1; n <= 10; ++n) keys.push_back({"F" + std::to_string(n), MapFunctionKey(KEY_F(n))});
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    // A terminal sends Alt with a letter as Escape followed by that letter. Only what follows the
    // Escape is passed on, in lower case, while the documents show the capital.
    keys.push_back({std::string("Alt+") + upper, MapEscapeSequence(std::string(1, letter))});
  }
  const std::string readme = SourceFile("README.md");
  const std::string man = SourceFile("packaging/man/meteobcn.1.in");
  // Counts the matches, so that a mapping or a key table that no longer gives any can't let the
  // test pass without a comparison.
  int acting = 0;
  for (const NamedKey& named : keys) {
    // A key that isn't mapped, or that gives a character, stops the test here, before its scan
    // code could be compared with the commands.
    ASSERT_TRUE(named.key.valid) << named.name;
    ASSERT_EQ(named.key.character, 0) << named.name;
    for (const KeyCommand& command : KeyCommands()) {
      // The scan code is compared with the command's character code: Down gives 80, the code of
      // 'P', so the documents must say that Down acts as that command.
      if (command.code != named.key.scan) continue;
      ++acting;
      const std::string said = named.name + " as " + std::string(command.name);
      ExpectListed("README.md", readme, said);
      // The command's name can be a minus: Alt+X has scan code 45, the code of '-'. The man page's
      // text is therefore escaped.
      ExpectListed("meteobcn.1.in", man, Roff(said));
    }
  }
  EXPECT_EQ(acting, 4);  // Down, Ins, F7 and Alt+X: the docs say there are four
}

TEST(LinkFormList, HelpDocsManPageAndDefaultsListTheTable) {
  std::string help = "what each COM port is connected to, one of:\n";
  std::string table = "| Form | Connects the port to |\n|---|---|\n";
  std::string man = "is connected to, in one of these forms:\n.RS\n";
  std::string defaults = "# What each COM port of METEOBCN.INI is connected to:\n";
  for (const LinkForm& form : LinkForms()) {
    const std::string shown(form.form);
    // A form with a space is a description in words. One without is something to type, and the
    // Markdown tables put it in backquotes.
    const bool literal = shown.find(' ') == std::string::npos;  // not "a device path"
    help += Padded("    " + shown, 24) + std::string(form.meaning) + "\n";
    table += "| " + (literal ? "`" + shown + "`" : shown) + " | " + std::string(form.meaning) + " |\n";
    man += ".TP\n.B " + Roff(shown) + "\n" + Roff(Sentence(form.meaning)) + "\n";
    defaults += "#   " + Padded(shown, 21) + std::string(form.meaning) + "\n";
  }
  ExpectListed("--help", HelpText(), help);
  // The newline after the last row stands for the blank line that ends the table. With ".RE" and
  // "# Unset" below it does the same work: a row too many at the end of these lists fails.
  ExpectListed("README.md", SourceFile("README.md"), table + "\n");
  ExpectListed("configuration.md", SourceFile("docs/configuration.md"), table + "\n");
  ExpectListed("meteobcn.1.in", SourceFile("packaging/man/meteobcn.1.in"), man + ".RE\n");
  ExpectListed("meteobcn.default", SourceFile("packaging/meteobcn.default"), defaults + "# Unset");
}

// Each form's example is a setting the run takes, written as the form says.
TEST(LinkFormList, EachExampleIsAUsableSettingOfItsForm) {
  for (const LinkForm& form : LinkForms()) {
    const std::string example(form.example);
    const LinkSettingCheck check = CheckLinkSetting(2, example.c_str(), false);
    EXPECT_TRUE(check.usable) << example << ": " << check.line;
    const std::string shown(form.form);
    if (shown.find(' ') != std::string::npos) continue;  // "a device path": any path
    // The part before the first capital letter is taken as fixed text, the capitals as places to
    // fill in. Of a form written "name:HOST", the example must start with "name:"; a form without
    // capitals must stand whole at the example's start.
    std::size_t literal = 0;
    while (literal < shown.size() && !std::isupper(static_cast<unsigned char>(shown[literal]))) ++literal;
    EXPECT_EQ(example.substr(0, literal), shown.substr(0, literal)) << example;
  }
}

// The man page has an item for every variable --help names.
TEST(EnvironmentList, ManPageHasAnItemForEachVariableOfTheHelp) {
  // Kept in a variable because the regex iterators below point into the text and need it to live
  // as long as they do.
  const std::string help = HelpText();
  const std::string man = SourceFile("packaging/man/meteobcn.1.in");
  // The last character can't be an underscore, so one that trails a name in the text is not taken
  // as part of it.
  const std::regex variable("METEOBCN_[A-Z0-9_]*[A-Z0-9]");
  std::set<std::string> named;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), variable); it != std::sregex_iterator(); ++it) {
    named.insert(it->str());
  }
  // Two names that must be there show that the search found variables at all; with an empty set
  // the loop below would check nothing.
  EXPECT_TRUE(named.contains("METEOBCN_COM1") && named.contains("METEOBCN_ARCHIVE"));
  for (const std::string& name : named) {
    const std::string tag = Roff(name);
    // An item counts in three shapes: the name alone after .B, the name first after .BR with more
    // text behind it, or the name as the last word of a line.
    const bool item = man.find(".TP\n.B " + tag + "\n") != std::string::npos ||
                      man.find(".TP\n.BR " + tag + " ") != std::string::npos ||
                      man.find(" " + tag + "\n") != std::string::npos;  // the second of ".BR A \" to \" B"
    EXPECT_TRUE(item) << name << " has no item in the man page's ENVIRONMENT";
  }
}

TEST(EnvironmentList, HelpDocsManPageAndDefaultsListTheTable) {
  std::string help;
  std::string table = "| Variable | Setting |\n|---|---|\n";
  const std::string man = SourceFile("packaging/man/meteobcn.1.in");
  const std::string defaults = SourceFile("packaging/meteobcn.default");
  for (const EnvironmentSetting& setting : EnvironmentSettings()) {
    const std::string variable(setting.variable);
    help += Padded("  " + variable, 34) + std::string(setting.meaning) + "\n";
    table += "| `" + variable + "` | " + std::string(setting.meaning) + " |\n";
    // The man page and the defaults file are searched for one setting at a time, so their order is
    // free. The help and the Markdown tables are gathered over the loop and compared whole, in the
    // table's order.
    ExpectListed("meteobcn.1.in", man, ".TP\n.B " + Roff(variable) + "\n" + Roff(Sentence(setting.meaning)) + "\n");
    if (setting.service) {
      // The service's file shows the setting switched off: a comment line with its meaning, then
      // directly under it the variable behind a '#'.
      ExpectListed("meteobcn.default", defaults, "# " + Capitalised(setting.meaning) + ":\n#" + variable + "=");
    } else {
      // The name may not appear anywhere in that file, not even in a comment or as part of a
      // longer name.
      EXPECT_EQ(defaults.find(variable), std::string::npos) << variable << " is for tests, not the service";
    }
  }
  // The blank line and the heading of the next section close the list, so an extra setting after
  // the last one fails.
  ExpectListed("--help", HelpText(), help + "\nOutputs");
  ExpectListed("README.md", SourceFile("README.md"), table + "\n");
  ExpectListed("configuration.md", SourceFile("docs/configuration.md"), table);
}

// Every variable the program's sources name is a link's, an output's or one of the table.
TEST(EnvironmentList, EveryVariableOfTheSourcesIsInATable) {
  std::set<std::string> known;
  for (const EnvironmentSetting& setting : EnvironmentSettings()) known.emplace(setting.variable);
  for (const OutputKind& kind : OutputKinds()) {
    known.emplace(kind.variable);
    // An output has its own variable and may have companions with further settings; each of them
    // counts as known.
    for (const OutputSetting& companion : kind.companions) known.emplace(companion.variable);
  }
  // The opening quote limits the search to names at the start of a string literal, leaving out
  // macros and names in comments. The group gives the name without the quote.
  const std::regex variable("\"(METEOBCN_[A-Z0-9_]*[A-Z0-9])");
  std::set<std::string> seen;
  // The folders are named one by one, so sources in a new top folder are checked only once it is
  // added here. Folders below these are searched as well.
  for (const char* folder : {"app", "archive", "common", "config", "core", "display", "outputs", "platform", "records",
                             "serial", "station", "trend"}) {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::string(METEOBCN_SOURCE_DIR) + "/" + folder)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".cpp" && extension != ".h") continue;
      std::ifstream file(entry.path());
      const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      for (auto it = std::sregex_iterator(text.begin(), text.end(), variable); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1].str();
        seen.insert(name);
        // The sources hold only this beginning of a link's variable, which is in none of the
        // tables gathered above.
        const bool link = name == "METEOBCN_COM";  // "METEOBCN_COM" + the port's number
        EXPECT_TRUE(link || known.contains(name)) << name << " (" << entry.path().string() << ") is in no table";
      }
    }
  }
  // Shows that files were read and names found; otherwise a search without results would pass.
  EXPECT_TRUE(seen.contains("METEOBCN_POLL_NS") && seen.contains("METEOBCN_COM"));
}

// The README's and the man page's "systemd-run ... --check" give the check what the service gets
// from its unit: its user and groups, its environment file, its working directory and its folders.
TEST(ServiceCheckLine, GivesEachPropertyOfTheUnitThatTheCheckReads) {
  const std::string unit = SourceFile("packaging/meteobcn.service.in");
  const std::string readme = SourceFile("README.md");
  const std::string man = SourceFile("packaging/man/meteobcn.1.in");
  for (const std::string key :
       {"User", "SupplementaryGroups", "EnvironmentFile", "WorkingDirectory", "StateDirectory", "LogsDirectory"}) {
    // The newline before the key ties it to the start of a line, so "User=" isn't found at the end
    // of a longer key.
    const std::size_t at = unit.find("\n" + key + "=");
    ASSERT_NE(at, std::string::npos) << key;
    // The position is that of the newline before the key, so the value starts after that newline,
    // the key and the '='. For "\nUser=abc\n" at 0 it starts at 6, and its length is 9 - 0 - 4 - 2
    // = 3. Only the first line with the key is read.
    std::string value = unit.substr(at + key.size() + 2, unit.find('\n', at + 1) - at - key.size() - 2);
    if (value.starts_with("-")) value.erase(0, 1);  // "-": a file that may be missing
    // The man page is a template like the unit, so it holds the same placeholder for the
    // configuration folder and is compared with the value as it stands.
    ExpectListed("meteobcn.1.in", man, Roff("-p " + key + "=" + value));
    // The README is not a template and shows the path of an installed system, so the placeholder
    // is replaced first.
    const std::string installed = std::regex_replace(value, std::regex("@CMAKE_INSTALL_FULL_SYSCONFDIR@"), "/etc");
    ExpectListed("README.md", readme, "-p " + key + "=" + installed);
  }
}

// Every word of the README's table of the journal's Italian lines is one the system writes, from
// its sources or the table of the station's words (records/readings.h) it takes them from.
TEST(JournalLines, TheReadmeTellsLinesTheSystemWrites) {
  std::string sources = SourceFile("records/readings.h");
  // Only .cpp files directly in these folders are added, since this iterator doesn't go into
  // folders below them.
  for (const char* folder : {"core", "config", "display", "trend"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::string(METEOBCN_SOURCE_DIR) + "/" + folder)) {
      if (entry.path().extension() == ".cpp")
        sources += SourceFile(std::string(folder) + "/" + entry.path().filename().string());
    }
  }
  const std::string readme = SourceFile("README.md");
  const std::size_t table = readme.find("| Journal line | Says |\n");
  ASSERT_NE(table, std::string::npos);
  // The table ends at the first blank line after its heading.
  const std::string rows = readme.substr(table, readme.find("\n\n", table) - table);
  // The newline ties the match to the start of a row, so only the first column is taken. The
  // heading row is passed over, as no newline stands before it in this text.
  const std::regex line_column("\n\\| ([^|]*) \\|");
  // Words of fewer than four letters, figures and signs are not checked.
  const std::regex word("[A-Za-z]{4,}");
  int words = 0;
  for (auto row = std::sregex_iterator(rows.begin(), rows.end(), line_column); row != std::sregex_iterator(); ++row) {
    const std::string said = (*row)[1].str();
    for (auto it = std::sregex_iterator(said.begin(), said.end(), word); it != std::sregex_iterator(); ++it) {
      ++words;
      // The word is searched for with its capitals as written and may be part of a longer word in
      // the sources.
      EXPECT_NE(sources.find(it->str()), std::string::npos) << "\"" << it->str() << "\" of " << said;
    }
  }
  // A table whose rows no longer match the pattern would give no words and pass, so a least number
  // is asked for.
  EXPECT_GT(words, 30);
}

}  // namespace

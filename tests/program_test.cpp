// The built meteobcn as a user starts it: the options answer and end without touching a port, a
// usage error is one line, --check reads the file as a run would, and a run without a terminal
// writes its log window and its notices to standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devices/wm918/encoder.h"
#include "platform/host/link_setting.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/time_scale.h"

namespace {

constexpr const char* Program = METEOBCN_PROGRAM;
constexpr const char* VersionLine = "meteobcn " METEOBCN_VERSION "\n";  // the project's version
const auto RunLimit = Scaled(std::chrono::seconds(20));
constexpr int BreakExitCode = 255;

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A pseudo-terminal for COM1: a run that opens the port puts it in raw mode, which stays after.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) path_ = ptsname(master_);
  }
  ~PseudoTerminal() {
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& Path() const { return path_; }
  int Master() const { return master_; }
  bool Canonical() const {
    const int fd = open(path_.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    const bool canonical = fd >= 0 && tcgetattr(fd, &tio) == 0 && (tio.c_lflag & ICANON) != 0;
    if (fd >= 0) close(fd);
    return canonical;
  }

 private:
  int master_ = -1;
  std::string path_;
};

class BuiltProgram : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "meteobcn-program-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    ASSERT_FALSE(port_.Path().empty());
    // The default archive in a state folder of the test's own: a check of one that another test's
    // run is writing finds it locked.
    environment_ = {{"METEOBCN_COM1", port_.Path()},
                    {"METEOBCN_COM2", "none"},
                    {"METEOBCN_COM3", "none"},
                    {"METEOBCN_COM4", "none"},
                    {"XDG_STATE_HOME", (directory_ / "state").string()}};
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  void WriteConfig(const std::string& text) const { std::ofstream(directory_ / "METEOBCN.INI") << text; }

  // Starts meteobcn in the scratch directory, standard input from /dev/null, standard output and error
  // into files.
  pid_t Start(const std::vector<std::string>& arguments) {
    // The look --check takes at the names of each link setting (as the TNC's, whose lists it reads
    // whole), taken here first under the tests' resolver guard: a name the run would ask the
    // machine's resolver for ends the test before the run.
    for (int com = 1; com <= 4; ++com) {
      const auto setting = environment_.find("METEOBCN_COM" + std::to_string(com));
      if (setting != environment_.end()) CheckLinkSetting(com, setting->second.c_str(), false);
    }
    const std::string out = (directory_ / "stdout").string();
    const std::string err = (directory_ / "stderr").string();
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(directory_.c_str()) != 0) _exit(127);
      const int in_fd = open("/dev/null", O_RDONLY);
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in_fd, STDIN_FILENO);
      dup2(out_fd, STDOUT_FILENO);
      dup2(err_fd, STDERR_FILENO);
      for (const auto& [name, value] : environment_) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(Program)};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(Program, argv.data());
      _exit(127);
    }
    return child;
  }

  // The exit code, or -1 after killing a run that went past the limit.
  static int Wait(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + RunLimit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  int Run(const std::vector<std::string>& arguments) { return Wait(Start(arguments)); }
  std::string Out() const { return FileText(directory_ / "stdout"); }
  std::string Err() const { return FileText(directory_ / "stderr"); }

  std::filesystem::path directory_;
  PseudoTerminal port_;
  std::map<std::string, std::string> environment_;
};

const std::string Sample =
    "COM1 4 $3F8\nCOM2 3 $2F8\n9600\n180\nProva\n!4530.00N/00910.00E_\n10\n5\n1 07:00 10\nMYCALL IZ2XYZ-13\n";

struct OptionCase {
  const char* name;
  std::vector<std::string> arguments;
  int exit_code;
  const char* out;  // the start of standard output
  const char* err;  // the whole of standard error
};

class Options : public BuiltProgram, public testing::WithParamInterface<OptionCase> {};

TEST_P(Options, AnswerWithoutTouchingAPort) {
  const OptionCase& c = GetParam();
  WriteConfig(Sample);
  EXPECT_EQ(Run(c.arguments), c.exit_code);
  EXPECT_EQ(Out().substr(0, std::string(c.out).size()), c.out);
  EXPECT_EQ(Err(), c.err);
  EXPECT_TRUE(port_.Canonical()) << "COM1's device was set up";
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Options,
    testing::Values(
        OptionCase{"Help", {"--help"}, 0, "usage: meteobcn [--config PATH] [--help | --version | --check]\n", ""},
        OptionCase{"Version", {"--version"}, 0, VersionLine, ""},
        OptionCase{"Check", {"--check"}, 0, "METEOBCN.INI in ", ""},
        OptionCase{
            "Unknown",
            {"--bogus"},
            2,
            "",
            "meteobcn: unknown option \"--bogus\" (usage: meteobcn [--config PATH] [--help | --version | --check])\n"},
        OptionCase{
            "ControlInOption",
            {"-\x1b[2J"},
            2,
            "",
            "meteobcn: unknown option \"-?[2J\" (usage: meteobcn [--config PATH] [--help | --version | --check])\n"},
        OptionCase{"TwoOptions",
                   {"--check", "--help"},
                   2,
                   "",
                   "meteobcn: one of --help, --version and --check at most (usage: meteobcn [--config PATH] "
                   "[--help | --version | --check])\n"},
        OptionCase{"ConfigWithoutPath",
                   {"--check", "--config"},
                   2,
                   "",
                   "meteobcn: --config needs a file's path (usage: meteobcn [--config PATH] [--help | "
                   "--version | --check])\n"},
        OptionCase{"ConfigTwice",
                   {"--config", "a.ini", "--config", "b.ini"},
                   2,
                   "",
                   "meteobcn: --config given twice (usage: meteobcn [--config PATH] [--help | --version | "
                   "--check])\n"}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

TEST_F(BuiltProgram, CheckTellsTheFallBackWithItsLineAndExitsOne) {
  WriteConfig("COM1 4 $3F8\nCOM2 3 $2F8\n9600 \n180\nProva\n!4530.00N/00910.00E_\n10\n5\n\nMYCALL N0CALL-13\n");
  EXPECT_EQ(Run({"--check"}), 1);
  const std::string out = Out();
  EXPECT_NE(out.find("entry 3 (TNC speed), line 3 \"9600 \": 4800 baud\n"
                     "  fell back: not a whole number (trailing blank): the default\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("TNC command, line 10 \"MYCALL N0CALL-13\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("callsign on the screen: N0CALL-13\n"), std::string::npos) << out;
  EXPECT_NE(out.find("1 entry falls back"), std::string::npos) << out;
  EXPECT_TRUE(port_.Canonical());
}

TEST_F(BuiltProgram, CheckTellsEachOutputSettingAndExitsOneOnABadOne) {
  WriteConfig(Sample);
  const std::string good = (directory_ / "weather.jsonl").string();
  environment_["METEOBCN_JSONL"] = good;
  EXPECT_EQ(Run({"--check"}), 0) << Out();
  EXPECT_NE(Out().find("output METEOBCN_JSONL=\"" + good + "\": usable\n"), std::string::npos) << Out();
  EXPECT_FALSE(std::filesystem::exists(good)) << "a check writes nothing";

  const std::string bad = (directory_ / "gone" / "weather.jsonl").string();
  environment_["METEOBCN_JSONL"] = bad;
  EXPECT_EQ(Run({"--check"}), 1);
  EXPECT_NE(Out().find("output METEOBCN_JSONL=\"" + bad + "\": the folder \"" + (directory_ / "gone").string() +
                       "\" does not exist\n"),
            std::string::npos)
      << Out();
  EXPECT_NE(Out().find("1 output setting cannot be used (docs/outputs.md)\n"), std::string::npos) << Out();
}

// The telemetry's channels, what each means, and the number its next report takes from the file
// beside the archive; a value outside the minutes is a problem.
TEST_F(BuiltProgram, CheckTellsTheTelemetrysChannelsAndItsNextNumber) {
  WriteConfig(Sample);
  environment_["METEOBCN_ARCHIVE"] = (directory_ / "archive.sqlite").string();
  std::ofstream(directory_ / "telemetry_sequence") << "041\n";
  environment_["METEOBCN_TELEMETRY"] = "30";
  EXPECT_EQ(Run({"--check"}), 0) << Out();
  for (const std::string& line :
       {"telemetry METEOBCN_TELEMETRY=\"30\": a report every 30 minutes from the first beacon (from the start "
        "without one), the channels' definitions (PARM., UNIT., EQNS., BITS.) before the first and every 2 hours; the "
        "next report is 042, kept in " +
            (directory_ / "telemetry_sequence").string() + "\n",
        std::string("  A1 Good (frames, in steps of 6): frames from the station with a good checksum since the last "
                    "report\n"),
        std::string("  B5 Wx (1: on): the station sending (a complete set within 60 s)\n  B6 Arc (1: ok)"),
        std::string("  B8: always 0\n")}) {
    EXPECT_NE(Out().find(line), std::string::npos) << line << "\n" << Out();
  }
  EXPECT_FALSE(std::filesystem::exists(directory_ / "archive.sqlite")) << "a check writes nothing";

  environment_["METEOBCN_TELEMETRY"] = "5";
  EXPECT_EQ(Run({"--check"}), 1);
  EXPECT_NE(Out().find("telemetry METEOBCN_TELEMETRY=\"5\": none\n  problem: METEOBCN_TELEMETRY is not a number of "
                       "minutes from 10 to 1440\n"),
            std::string::npos)
      << Out();
}

// A port setting the run cannot use makes the check exit 1, however well the file is written.
struct UnusablePortCase {
  const char* name;
  const char* variable;
  const char* value;
  const char* said;
};

class UnusablePort : public BuiltProgram, public testing::WithParamInterface<UnusablePortCase> {};

TEST_P(UnusablePort, FailsTheCheckOfAFileThatIsAllWell) {
  const UnusablePortCase& c = GetParam();
  WriteConfig(Sample);
  environment_[c.variable] = c.value;
  EXPECT_EQ(Run({"--check"}), 1) << Out();
  for (const std::string& said : {std::string(c.said), std::string("every entry as written\n"),
                                  std::string("1 port setting cannot be used (docs/links.md)\n")}) {
    EXPECT_NE(Out().find(said), std::string::npos) << said << "\n" << Out();
  }
  EXPECT_EQ(Out().find("problem"), std::string::npos) << Out();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, UnusablePort,
    testing::Values(UnusablePortCase{"TncPortWithoutItsPort", "METEOBCN_COM2", "tcp:127.0.0.1",
                                     "TNC port: METEOBCN_COM2 \"tcp:127.0.0.1\": expected tcp:HOST:PORT"},
                    UnusablePortCase{"StationPortWithAList", "METEOBCN_COM1",
                                     "kiss:tcp:127.0.0.1:8001,aprs-is:127.0.0.1:14580",
                                     "a list of links serves the TNC's port only, and COM1 is the station's"}),
    [](const testing::TestParamInfo<UnusablePortCase>& info) { return std::string(info.param.name); });

TEST_F(BuiltProgram, CheckListsEveryScheduleEntry) {
  WriteConfig(
      "COM1 4 $3F8\nCOM2 3 $2F8\n9600\n180\nProva\n!4530.00N/00910.00E_\n10\n5\n1 07:00 10 19:30 "
      "20\nMYCALL IZ2XYZ-13\n");
  EXPECT_EQ(Run({"--check"}), 0) << Out();
  EXPECT_NE(Out().find("2 entries, on from start-up\nschedule entry 1: 07:00 every 10 minutes\n"
                       "schedule entry 2: 19:30 every 20 minutes\nTNC command"),
            std::string::npos)
      << Out();
}

// What would not go on the air as meant is marked below its line and makes the check exit 1.
TEST_F(BuiltProgram, CheckMarksWhatTheAirWouldNotTakeAndExitsOne) {
  WriteConfig(
      "COM1 4 $3F8\nCOM2 3 $2F8\n9600\n180\nProva\n!4530.00N/00910.00E/\n10\n5\n\n1 07:00 10\n"
      "MYCALL ik2abc-16\nMYCALL ik2abc-9\nMYCALL N0CALL-13\n");
  EXPECT_EQ(Run({"--check"}), 1);
  const std::string out = Out();
  for (const char* marked :
       {"TNC command, line 10 \"1 07:00 10\"\n  problem: looks like the schedule: is a line missing above?\n",
        "\"MYCALL ik2abc-16\"\n  problem: \"ik2abc-16\": the SSID \"16\" is no number from 0 to 15",
        "\"MYCALL ik2abc-9\"\n  note: \"ik2abc-9\": a TNC takes it as IK2ABC-9\n",
        "\"MYCALL N0CALL-13\"\n  problem: \"N0CALL-13\" is the sample's placeholder: set your callsign\n",
        "as expected\n  problem: the symbol '/' is not the weather station's _",
        "every entry as written\n4 problems to mend before going on the air (above)\n"}) {
    EXPECT_NE(out.find(marked), std::string::npos) << marked << "\n" << out;
  }
}

TEST_F(BuiltProgram, ConfigNamesTheFileTheCheckAndTheRunRead) {
  std::filesystem::create_directory(directory_ / "etc");
  std::ofstream(directory_ / "etc" / "station.ini") << "COM1 4 $3F8\nCOM2 3 $2F8\n1200\n";
  WriteConfig(Sample);
  EXPECT_EQ(Run({"--config", "etc/station.ini", "--check"}), 1);
  EXPECT_EQ(Out().rfind("etc/station.ini\n", 0), 0u) << Out();
  EXPECT_NE(Out().find("entry 3 (TNC speed), line 3 \"1200\": 1200 baud\n"), std::string::npos) << Out();
  const pid_t child = Start({"--config", "etc/missing.ini"});
  const auto deadline = std::chrono::steady_clock::now() + RunLimit;
  while (Err().find("default settings in use") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(child, SIGTERM);
  EXPECT_EQ(Wait(child), BreakExitCode);
  EXPECT_NE(Err().find("etc/missing.ini: not found; default settings in use\n"), std::string::npos) << Err();
}

// A device not plugged in is looked at without opening anything; the run lives through it, so
// it is a warning with an exit code of its own. (A name that does not resolve is the other such
// warning: the run's resolver is the machine's, so the seam's tests in link_paths_test hold it.)
TEST_F(BuiltProgram, CheckWarnsOfWhatTheRunWouldNotFindAndExitsThree) {
  WriteConfig(Sample);
  environment_["METEOBCN_COM1"] = (directory_ / "ttyUSB9").string();
  environment_["METEOBCN_COM2"] = "kiss:tcp:127.0.0.1:8001";
  EXPECT_EQ(Run({"--check"}), 3) << Out();
  for (const std::string& warned :
       {"  warning: " + (directory_ / "ttyUSB9").string() + " is not there: an adapter not plugged in?",
        std::string("1 warning: the run lives through it")}) {
    EXPECT_NE(Out().find(warned), std::string::npos) << warned << "\n" << Out();
  }
  environment_["METEOBCN_COM1"] = port_.Path();
  environment_["METEOBCN_COM2"] = "kiss:tcp:localhost:8001";
  EXPECT_EQ(Run({"--check"}), 0) << Out();
  EXPECT_TRUE(port_.Canonical()) << "the check opened no device";
}

// On APRS-IS the run lives through the sample's position, a licensed callsign without its passcode
// and a passcode that is none, but the station is misplaced or its packets go nowhere: warnings,
// with the passcode never shown.
TEST_F(BuiltProgram, CheckWarnsOfWhatAnAprsIsLoginWouldMeet) {
  WriteConfig(Sample);  // the sample's position, the callsign IZ2XYZ-13
  environment_["METEOBCN_COM2"] = "aprs-is:127.0.0.1:14580";
  EXPECT_EQ(Run({"--check"}), 3) << Out();
  for (const char* warned : {"TNC port: METEOBCN_COM2: APRS-IS, servers tried in order: 127.0.0.1:14580 (the TNC-2 "
                             "model answers the set-up)\n  APRS-IS login: IZ2XYZ-13, unverified (passcode -1)\n",
                             "  warning: the position header is the sample's, 4530.00N/00910.00E (Milan)",
                             "  warning: IZ2XYZ-13 logs in unverified: APRS-IS passes a licensed callsign's packets",
                             "2 warnings: the run lives through them"}) {
    EXPECT_NE(Out().find(warned), std::string::npos) << warned << "\n" << Out();
  }
  const std::string passcode = "9x7y5";
  environment_["METEOBCN_APRSIS_PASSCODE"] = passcode;
  EXPECT_EQ(Run({"--check"}), 3) << Out();
  EXPECT_NE(Out().find("  warning: METEOBCN_APRSIS_PASSCODE is not a passcode"), std::string::npos) << Out();
  EXPECT_EQ(Out().find(passcode), std::string::npos) << Out();

  environment_.erase("METEOBCN_APRSIS_PASSCODE");
  WriteConfig("COM1 4 $3F8\nCOM2 3 $2F8\n9600\n180\nProva\n!4812.34N/01122.33E_\n10\n5\n1 07:00 10\nMYCALL CW0001\n");
  EXPECT_EQ(Run({"--check"}), 0) << Out();
  EXPECT_NE(Out().find("  APRS-IS login: CW0001, unverified (passcode -1)\n"), std::string::npos) << Out();
}

TEST_F(BuiltProgram, CheckOfAMissingFileSaysSoAndExitsOne) {
  EXPECT_EQ(Run({"--check"}), 1);
  EXPECT_NE(Out().find("METEOBCN.INI in " + directory_.string() + ": not found; every entry takes its default\n"),
            std::string::npos)
      << Out();
}

// /dev/zero as METEOBCN.INI would be read for ever: the check and the run refuse it and go on
// with the defaults, and the run still ends on SIGTERM.
TEST_F(BuiltProgram, ConfigurationThatIsNoRegularFileIsRefusedWithItsReason) {
  std::filesystem::create_symlink("/dev/zero", directory_ / "METEOBCN.INI");
  EXPECT_EQ(Run({"--check"}), 1);
  EXPECT_NE(
      Out().find("METEOBCN.INI in " + directory_.string() + ": not a regular file; every entry takes its default\n"),
      std::string::npos)
      << Out();
  const pid_t child = Start({});
  const auto deadline = std::chrono::steady_clock::now() + RunLimit;
  while (Err().find("Wrong Lat/Lon\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(child, SIGTERM);
  EXPECT_EQ(Wait(child), BreakExitCode);
  EXPECT_NE(Err().find("\nMETEOBCN.INI: not a regular file; default settings in use\n"), std::string::npos) << Err();
}

TEST_F(BuiltProgram, RunWithoutTerminalWritesLogAndNoticesToStandardError) {
  WriteConfig("COM1 4 $3F8\nCOM2 3 $2F8\n9600\n180\nProva\nshort\n10\n5\n\n");
  environment_["METEOBCN_POLL_NS"] = "12\x1b[31m";
  // A notice longer than the screen is wide reaches the journal whole.
  const std::string far_device = (directory_ / std::string(90, 'x') / "ttyUSB9").string();
  environment_["METEOBCN_COM2"] = far_device;
  const pid_t child = Start({});
  const auto deadline = std::chrono::steady_clock::now() + RunLimit;
  // Until the log window's start-up message is out and the station's port is open.
  while ((Err().find("Wrong Lat/Lon\n") == std::string::npos || port_.Canonical()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(child, SIGTERM);
  EXPECT_EQ(Wait(child), BreakExitCode);

  const std::string err = Err();
  EXPECT_NE(err.find("meteobcn: METEOBCN_POLL_NS \"12\\x1b[31m\" is not a number"), std::string::npos) << err;
  EXPECT_NE(err.find("meteobcn: standard input or output is not a terminal"), std::string::npos) << err;
  EXPECT_NE(err.find("\nWrong Lat/Lon\n"), std::string::npos) << err;
  EXPECT_NE(
      err.find("meteobcn: COM2 (" + far_device + "): cannot open: No such file or directory; retrying every 5 s\n"),
      std::string::npos)
      << err;
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << "a control character reached the journal";
  EXPECT_EQ(Out(), "") << "a screen was drawn";
  EXPECT_FALSE(port_.Canonical()) << "the run did not open COM1, so the options' check above proves nothing";
}

// The MQTT output of a run as a service: online with the station's sets, offline by its last will
// when the process is killed, and its password nowhere in what it writes or in --check.
TEST_F(BuiltProgram, MqttRunIsOfflineByItsWillAfterSigkillAndNeverShowsThePassword) {
  MosquittoBroker broker(BrokerKind::Password);
  ASSERT_EQ(broker.Error(), "");
  MqttSubscriber subscriber(broker.Port(), {MosquittoBroker::User, MosquittoBroker::Password, {}}, "meteobcn/NOCALL/#");
  ASSERT_TRUE(subscriber.Subscribed());
  WriteConfig(Sample);
  environment_["METEOBCN_MQTT"] =
      std::string("mqtt://") + MosquittoBroker::User + "@127.0.0.1:" + std::to_string(broker.Port());
  environment_["METEOBCN_MQTT_PASSWORD"] = MosquittoBroker::Password;
  const pid_t child = Start({});
  // The station's five groups, again and again, until the broker has the state.
  std::vector<std::uint8_t> set;
  for (const wm918::Frame& frame : wm918::EncodeAll(wm918::Readings{})) {
    const std::vector<std::uint8_t> wire = frame.Wire();
    set.insert(set.end(), wire.begin(), wire.end());
  }
  std::atomic<bool> sending = true;
  std::thread station([&] {
    while (sending) {
      if (write(port_.Master(), set.data(), set.size()) < 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  const auto online = subscriber.WaitFor("meteobcn/NOCALL/availability", "online");
  const auto state = subscriber.WaitFor([](const ReceivedMessage& m) { return m.topic == "meteobcn/NOCALL/state"; });
  sending = false;
  station.join();
  subscriber.Clear();
  kill(child, SIGKILL);
  Wait(child);
  EXPECT_TRUE(online) << Err() << broker.Log();
  EXPECT_TRUE(state) << Err();
  EXPECT_TRUE(subscriber.WaitFor("meteobcn/NOCALL/availability", "offline")) << "no last will";
  EXPECT_NE(Err().find("MQTT mqtt://station@127.0.0.1:"), std::string::npos) << Err();
  EXPECT_EQ(Err().find(MosquittoBroker::Password), std::string::npos) << Err();
  EXPECT_EQ(Out(), "");

  EXPECT_EQ(Run({"--check"}), 0);
  EXPECT_NE(Out().find("output METEOBCN_MQTT_PASSWORD=(set, not shown): usable"), std::string::npos) << Out();
  EXPECT_EQ(Out().find(MosquittoBroker::Password), std::string::npos) << Out();
  EXPECT_EQ(Err().find(MosquittoBroker::Password), std::string::npos) << Err();
}

// The run on a terminal of its own (a pseudo-terminal of 80 x 25, TERM=xterm), the TNC on a second
// one that never answers, so the program waits for its prompt when it is ended.
class TerminalRun : public BuiltProgram {
 protected:
  struct End {
    int status = 0;
    std::string output;       // everything written to the terminal
    std::string stty_before;  // stty -a of the terminal before the start and after the end
    std::string stty_after;
  };

  static std::string SttyOf(const std::string& tty) {
    std::string command = "stty -a -F " + tty;
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    for (std::size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    if (pipe != nullptr) pclose(pipe);
    return out;
  }
  // Reads what is there within wait_ms from fd into text.
  static void Drain(int fd, std::string& text, int wait_ms) {
    pollfd ready{fd, POLLIN, 0};
    char buffer[4096];
    while (poll(&ready, 1, wait_ms) > 0 && (ready.revents & POLLIN) != 0) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      text.append(buffer, static_cast<std::size_t>(n));
      wait_ms = 0;
    }
  }

  // Starts the run, waits for the wake-up on the TNC's line, then ends it as end_run does (given
  // the process and the terminal's master side).
  End RunThenEnd(void (*end_run)(pid_t child, int terminal)) {
    End end;
    WriteConfig(Sample);
    environment_["METEOBCN_COM2"] = tnc_.Path();
    environment_["TERM"] = "xterm";
    int terminal = -1;
    winsize size{25, 80, 0, 0};
    std::array<int, 2> go{};
    if (pipe(go.data()) != 0) return end;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    if (child == 0) {
      char byte = 0;
      close(go[1]);
      if (read(go[0], &byte, 1) != 1 || chdir(directory_.c_str()) != 0) _exit(127);
      for (const auto& [name, value] : environment_) setenv(name.c_str(), value.c_str(), 1);
      execl(Program, Program, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(go[0]);
    if (child < 0) return end;
    const std::string tty = ptsname(terminal);
    end.stty_before = SttyOf(tty);
    EXPECT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);

    std::string to_tnc;
    const auto deadline = std::chrono::steady_clock::now() + RunLimit;
    while (to_tnc.find('\r') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      Drain(terminal, end.output, 0);
      Drain(tnc_.Master(), to_tnc, 20);
    }
    EXPECT_NE(to_tnc.find('\r'), std::string::npos) << "no wake-up reached the TNC";
    const auto ended = std::chrono::steady_clock::now();
    end_run(child, terminal);
    while (waitpid(child, &end.status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
      Drain(terminal, end.output, 10);
    }
    if (waitpid(child, &end.status, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, &end.status, 0);
    }
    Drain(terminal, end.output, 0);
    RecordProperty(
        "end_ms",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ended).count()));
    end.stty_after = SttyOf(tty);
    close(terminal);
    return end;
  }

  // What the terminal got after the program gave it back (empty when it never did).
  static std::string AfterTheScreen(const std::string& output) {
    const std::size_t shown = output.rfind("\x1b[?1049h");
    const std::size_t left = shown == std::string::npos ? shown : output.find("\x1b[?1049l", shown);
    return left == std::string::npos ? "" : output.substr(left + 8);
  }

  static std::string Status(int status) {
    return WIFSIGNALED(status) ? std::string("killed by ") + strsignal(WTERMSIG(status))
                               : "exit " + std::to_string(WEXITSTATUS(status));
  }

  PseudoTerminal tnc_;
};

class OnATerminal : public TerminalRun, public testing::WithParamInterface<int> {};

int SignalToSend = 0;

TEST_P(OnATerminal, SignalInAWaitEndsTheRunWithTheTerminalRestored) {
  SignalToSend = GetParam();
  const End end = RunThenEnd([](pid_t child, int terminal) {
    // Ctrl-C and Ctrl-\ as the user types them; SIGTERM and SIGHUP as a service manager sends them.
    if (SignalToSend == SIGINT || SignalToSend == SIGQUIT) {
      const char key = SignalToSend == SIGINT ? '\x03' : '\x1c';
      EXPECT_EQ(write(terminal, &key, 1), 1);
    } else {
      kill(child, SignalToSend);
    }
  });
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == BreakExitCode) << Status(end.status);
  EXPECT_FALSE(end.stty_before.empty());
  EXPECT_EQ(end.stty_after, end.stty_before);
  ASSERT_NE(end.output.find("\x1b[?1049h"), std::string::npos) << "the screen was never shown";
  EXPECT_NE(AfterTheScreen(end.output), "") << "left in the alternate screen";
}

// A TNC that floods its line (a busy channel, a TNC in a loop) from the wake-up on: the set-up's
// prompt wait is full of traffic when SIGTERM comes, and the end is as orderly as ever.
std::atomic<bool> flooding = false;
std::thread flood;

void FloodThenTerminate(int tnc_master, pid_t child) {
  flooding = true;
  // Never blocked in a write: once the program has ended no one reads the line.
  fcntl(tnc_master, F_SETFL, fcntl(tnc_master, F_GETFL) | O_NONBLOCK);
  flood = std::thread([tnc_master] {
    const std::string packet = "IZ0XYZ>APRS,WIDE2-1:!4123.45N/00210.12E_ busy channel, no prompt here\r\n";
    while (flooding) {
      pollfd room{tnc_master, POLLOUT, 0};
      if (poll(&room, 1, 10) > 0 && write(tnc_master, packet.data(), packet.size()) < 0 && errno != EAGAIN) return;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(child, SIGTERM);
}

int FloodedTncMaster = -1;

TEST_F(TerminalRun, FloodingTncDoesNotHoldTheEnd) {
  FloodedTncMaster = tnc_.Master();
  const End end = RunThenEnd([](pid_t child, int) { FloodThenTerminate(FloodedTncMaster, child); });
  flooding = false;
  if (flood.joinable()) flood.join();
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == BreakExitCode) << Status(end.status);
  EXPECT_EQ(end.stty_after, end.stty_before);
  EXPECT_NE(AfterTheScreen(end.output), "") << "left in the alternate screen";
  EXPECT_NE(end.output.find("busy channel"), std::string::npos) << "the flood never reached the screen";
}

// A notice shown on the screen while the run lasts is repeated on the terminal after it: what the
// environment put in it (a title sequence, a CSI in one byte or in UTF-8) shows as escapes.
TEST_F(TerminalRun, NoticesRepeatedAtTheEndShowControlCharactersAsEscapes) {
  environment_["METEOBCN_COM1"] =
      "tcp:\x1b]0;owned\x07\xC2\x9B"
      "2J\x9B"
      "0m";
  const End end = RunThenEnd([](pid_t child, int) { kill(child, SIGTERM); });
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == BreakExitCode) << Status(end.status);
  const std::string after = AfterTheScreen(end.output);
  EXPECT_NE(after.find("meteobcn: METEOBCN_COM1 \"tcp:\\x1b]0;owned\\x07\\xc2\\x9b2J\\x9b0m\": expected"),
            std::string::npos)
      << after;
  EXPECT_EQ(after.find_first_of("\x07\x9B"), std::string::npos) << after;
  EXPECT_EQ(after.find("\x1b]"), std::string::npos) << after;
}

INSTANTIATE_TEST_SUITE_P(Signals, OnATerminal, testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGINT),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace

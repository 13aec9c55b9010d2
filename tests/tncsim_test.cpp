#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "tools/tncsim/monitor.h"
#include "tools/tncsim/options.h"
#include "tools/tncsim/tnc.h"
#include "tests/support/case_names.h"

namespace {

using tncsim::Tnc;

bool EndsWithPrompt(const std::string& reply) { return reply.size() >= 4 && reply.substr(reply.size() - 4) == "cmd:"; }

// The answer line between the echoed command and the prompt.
std::string AnswerTo(Tnc& tnc, const std::string& command) {
  const std::string reply = tnc.Feed(command + "\r").reply;
  const std::string body = reply.substr(0, reply.size() - 4);  // without "cmd:"
  const std::size_t first_end = body.find("\r\n");
  const std::string rest = body.substr(first_end + 2);
  return rest.empty() ? rest : rest.substr(0, rest.size() - 2);
}

TEST(Tnc, WakeUpThenCommandsThenConverseAsTheBeaconDrivesIt) {
  Tnc tnc;
  const Tnc::Output wake = tnc.Feed("\x03\xFF\xC0\xFF\r");
  EXPECT_TRUE(EndsWithPrompt(wake.reply));
  EXPECT_EQ(wake.reply.find('\xFF'), std::string::npos) << "junk bytes are not echoed";
  for (const char* line : {"MYCALL N0CALL-9", "UNPROTO APRS VIA WIDE2-1", ""}) {
    EXPECT_TRUE(EndsWithPrompt(tnc.Feed(std::string(line) + "\r").reply)) << line;
  }
  const Tnc::Output conv = tnc.Feed("CONV\r");
  EXPECT_FALSE(EndsWithPrompt(conv.reply));
  EXPECT_EQ(tnc.CurrentMode(), Tnc::Mode::Converse);

  const Tnc::Output sent = tnc.Feed("!4530.00N/00910.00E_275/010g020\r");
  ASSERT_EQ(sent.packets.size(), 1u);
  EXPECT_EQ(sent.packets[0], "N0CALL-9>APRS,WIDE2-1:!4530.00N/00910.00E_275/010g020");
}

TEST(Tnc, ConverseLinesBecomePacketsOnlyAtCarriageReturn) {
  Tnc tnc;
  tnc.Feed("K\r");
  EXPECT_TRUE(tnc.Feed("first half ").packets.empty());
  const Tnc::Output out = tnc.Feed("second\rthird\r\r");
  ASSERT_EQ(out.packets.size(), 2u) << "an empty line sends nothing";
  EXPECT_EQ(out.packets[0], "NOCALL>APRS:first half second");
  EXPECT_EQ(out.packets[1], "NOCALL>APRS:third");

  const Tnc::Output back = tnc.Feed("unfinished\x03");
  EXPECT_TRUE(back.packets.empty()) << "Ctrl-C drops the unfinished line";
  EXPECT_TRUE(EndsWithPrompt(back.reply));
  EXPECT_EQ(tnc.CurrentMode(), Tnc::Mode::Command);
}

TEST(Tnc, OverlongLinesAreCutAndControlBytesDropped) {
  Tnc tnc;
  tnc.Feed("CONV\r");
  const Tnc::Output out = tnc.Feed("a\x01\nb" + std::string(400, 'x') + "\r");
  ASSERT_EQ(out.packets.size(), 1u);
  const std::string text = out.packets[0].substr(out.packets[0].find(':') + 1);
  EXPECT_EQ(text.size(), Tnc::LineLimit);
  EXPECT_EQ(text.substr(0, 3), "abx");
}

TEST(Tnc, CommandModeEchoesAsTyped) {
  Tnc tnc;
  EXPECT_EQ(tnc.Feed("MYX").reply, "MYX");
  EXPECT_EQ(tnc.Feed("\b").reply, "\b \b");
  EXPECT_EQ(tnc.Feed("\r").reply, "\r\nMYCALL NOCALL\r\ncmd:") << "MY is MYCALL; without a value it is shown";
  tnc.Feed("ECHO OFF\r");
  EXPECT_EQ(tnc.Feed("MYCALL").reply, "");
  EXPECT_EQ(tnc.Feed("\r").reply, "MYCALL NOCALL\r\ncmd:");
  tnc.Feed("CONV\r");
  EXPECT_EQ(tnc.Feed("quiet\r").reply, "") << "ECHO OFF holds in converse mode too";
}

struct CommandCase {
  const char* command;
  const char* answer;
  const char* header_after;  // PacketHeader() once the command has run
};

class TncCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(TncCommand, AnswersAndSettings) {
  Tnc tnc;
  EXPECT_EQ(AnswerTo(tnc, GetParam().command), GetParam().answer);
  EXPECT_EQ(tnc.PacketHeader(), GetParam().header_after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TncCommand,
    testing::Values(CommandCase{"mycall n0call", "MYCALL was NOCALL", "N0CALL>APRS"},
                    CommandCase{"MY  IK2ABC-15 ", "MYCALL was NOCALL", "IK2ABC-15>APRS"},
                    CommandCase{"MYC N0CALL-16", "?bad", "NOCALL>APRS"},
                    CommandCase{"MYCALL TOOLONG1", "?bad", "NOCALL>APRS"},
                    CommandCase{"MYCALL=N0CALL", "?EH", "NOCALL>APRS"}, CommandCase{"m", "MONITOR ON", "NOCALL>APRS"},
                    CommandCase{"U APRS V WIDE1-1, WIDE2-2", "UNPROTO was APRS", "NOCALL>APRS,WIDE1-1,WIDE2-2"},
                    CommandCase{"UNPROTO APRS VIA", "?bad", "NOCALL>APRS"},
                    CommandCase{"UNPROTO APRS THRU WIDE1-1", "?bad", "NOCALL>APRS"},
                    CommandCase{"MONITOR MAYBE", "?bad", "NOCALL>APRS"},
                    CommandCase{"TXDELAY 40", "TXDELAY was 30", "NOCALL>APRS"},
                    CommandCase{"CONVX", "?EH", "NOCALL>APRS"}, CommandCase{"FROBNICATE 1", "?EH", "NOCALL>APRS"}),
    [](const auto& info) { return CaseName(info.index, info.param.command); });

TEST(Tnc, MonitorOffStopsHeardTraffic) {
  Tnc tnc;
  EXPECT_TRUE(tnc.Monitoring());
  tnc.Feed("MONITOR NO\r");
  EXPECT_FALSE(tnc.Monitoring());
}

TEST(Callsign, Validity) {
  struct Case {
    const char* call;
    bool valid;
  };
  for (const Case& c :
       {Case{"N0CALL", true}, Case{"A", true}, Case{"IK2ABC-0", true}, Case{"IK2ABC-15", true},
        Case{"IK2ABC-16", false}, Case{"IK2ABCD", false}, Case{"", false}, Case{"-1", false}, Case{"N0CALL-", false},
        Case{"N0CALL-123", false}, Case{"n0call", false}, Case{"N0/CALL", false}}) {
    EXPECT_EQ(tncsim::ValidCallsign(c.call), c.valid) << c.call;
  }
}

TEST(MonitorLine, Problems) {
  struct Case {
    const char* line;
    bool well_formed;
  };
  for (const Case& c :
       {Case{"IK2XYZ-9>APRS,WIDE2-1:=4530.00N/00912.00E>", true}, Case{"IK2XYZ>APRS,IR2UFV*,WIDE2*:>status", true},
        Case{"IK2XYZ>APRS", false}, Case{"IK2XYZ APRS:text", false}, Case{"IK2XYZ*>APRS:text", false},
        Case{"IK2XYZ>APRS*:text", false}, Case{"IK2XYZ>APRS,:text", false}, Case{"IK2XYZ>APRS:", false},
        Case{">APRS:text", false}}) {
    EXPECT_EQ(tncsim::MonitorLineProblem(c.line).empty(), c.well_formed) << c.line;
  }
}

TEST(MonitorLine, HeardFileSkipsCommentsAndNamesBadLines) {
  std::istringstream file("# heard around Milan\r\nIK2XYZ>APRS:one\r\n\nbroken line\nIK2ABC>APRS:two\n");
  const tncsim::HeardPackets heard = tncsim::ReadHeardPackets(file);
  EXPECT_EQ(heard.packets, (std::vector<std::string>{"IK2XYZ>APRS:one", "IK2ABC>APRS:two"}));
  ASSERT_EQ(heard.errors.size(), 1u);
  EXPECT_EQ(heard.errors[0].rfind("line 4: ", 0), 0u) << heard.errors[0];
}

TEST(MonitorLine, OverlongLineEndsTheHeardFile) {
  const std::string longest = "IK2XYZ>APRS:" + std::string(tncsim::MaxMonitorLine - 12, 'x');
  std::istringstream file(longest + "\n" + longest + "y\nIK2ABC>APRS:never read\n");
  const tncsim::HeardPackets heard = tncsim::ReadHeardPackets(file);
  EXPECT_EQ(heard.packets, std::vector<std::string>{longest});
  ASSERT_EQ(heard.errors.size(), 1u);
  EXPECT_EQ(heard.errors[0].rfind("line 2: longer than " + std::to_string(tncsim::MaxMonitorLine), 0), 0u)
      << heard.errors[0];
}

TEST(MonitorLine, LogLineCarriesLocalTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(tncsim::LogLine(86400 + 3723, "N0CALL>APRS:x"), "1970-01-02 01:02:03 N0CALL>APRS:x");
}

TEST(TncsimOptions, Defaults) {
  std::string error;
  const auto options = tncsim::ParseOptions({}, error);
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->device.empty());
  EXPECT_EQ(options->play_interval_s, 20);
}

TEST(TncsimOptions, BadValuesAreNamed) {
  struct Case {
    std::vector<std::string> args;
    const char* names;
  };
  for (const Case& c :
       {Case{{"--baud", "9601"}, "--baud 9601"}, Case{{"--baud"}, "--baud needs a value"},
        Case{{"--play-interval", "0"}, "--play-interval 0"}, Case{{"--play-interval", "5s"}, "--play-interval 5s"},
        Case{{"--verbose"}, "--verbose"}, Case{{"--log", ""}, "--log needs a value"}}) {
    std::string error;
    EXPECT_FALSE(tncsim::ParseOptions(c.args, error));
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
  }
  std::string error;
  const auto options = tncsim::ParseOptions({"--device", "/dev/ttyUSB1", "--baud", "1200", "--trace"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->device, "/dev/ttyUSB1");
  EXPECT_EQ(options->baud, 1200);
  EXPECT_TRUE(options->trace);
}

}  // namespace

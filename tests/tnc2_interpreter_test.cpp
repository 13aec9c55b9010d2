// The TNC-2 command interpreter: the dialogue as the beacon program drives it, each command's
// answer and setting, converse lines as packets.
#include <gtest/gtest.h>

#include <string>

#include "devices/tnc2/callsign.h"
#include "devices/tnc2/command_interpreter.h"
#include "devices/tnc2/packet.h"
#include "tests/support/case_names.h"

namespace {

using Tnc = tnc2::CommandInterpreter;

// The length is checked first because size() - 4 would wrap on a shorter reply and make substr
// throw.
bool EndsWithPrompt(const std::string& reply) { return reply.size() >= 4 && reply.substr(reply.size() - 4) == "cmd:"; }

// The answer line between the echoed command and the prompt.
std::string AnswerTo(Tnc& tnc, const std::string& command) {
  // Relies on ECHO being on, as in a new Tnc: "TXDELAY 40" comes back as the echo, a line end,
  // "TXDELAY was 30", a line end and the prompt, and only the middle line is returned.
  const std::string reply = tnc.Feed(command + "\r").reply;
  const std::string body = reply.substr(0, reply.size() - 4);  // without "cmd:"
  const std::size_t first_end = body.find("\r\n");
  const std::string rest = body.substr(first_end + 2);
  // A command without an answer, such as K, leaves nothing here, and taking 2 from a size of 0
  // would wrap.
  return rest.empty() ? rest : rest.substr(0, rest.size() - 2);
}

TEST(Tnc, WakeUpThenCommandsThenConverseAsTheBeaconDrivesIt) {
  Tnc tnc;
  const Tnc::Output wake = tnc.Feed("\x03\xFF\xC0\xFF\r");
  EXPECT_TRUE(EndsWithPrompt(wake.reply));
  EXPECT_EQ(wake.reply.find('\xFF'), std::string::npos) << "junk bytes are not echoed";
  // The last, empty line shows that a bare CR is answered with a prompt too.
  for (const char* line : {"MYCALL N0CALL-9", "UNPROTO APRS VIA WIDE2-1", ""}) {
    EXPECT_TRUE(EndsWithPrompt(tnc.Feed(std::string(line) + "\r").reply)) << line;
  }
  const Tnc::Output conv = tnc.Feed("CONV\r");
  // A prompt here would look to the program like command mode, while lines now go out as packets.
  EXPECT_FALSE(EndsWithPrompt(conv.reply));
  EXPECT_EQ(tnc.CurrentMode(), Tnc::Mode::Converse);

  const Tnc::Output sent = tnc.Feed("!4530.00N/00910.00E_275/010g020\r");
  ASSERT_EQ(sent.packets.size(), 1u);
  EXPECT_EQ(tnc2::MonitorLine(sent.packets[0]), "N0CALL-9>APRS,WIDE2-1:!4530.00N/00910.00E_275/010g020");
}

TEST(Tnc, ConverseLinesBecomePacketsOnlyAtCarriageReturn) {
  Tnc tnc;
  tnc.Feed("K\r");
  EXPECT_TRUE(tnc.Feed("first half ").packets.empty());
  // The unfinished text of the previous Feed is kept and joined with "second", so how the bytes
  // are split over calls does not matter. Three CRs give two packets because the last one ends an
  // empty line.
  const Tnc::Output out = tnc.Feed("second\rthird\r\r");
  ASSERT_EQ(out.packets.size(), 2u) << "an empty line sends nothing";
  EXPECT_EQ(tnc2::MonitorLine(out.packets[0]), "NOCALL>APRS:first half second");
  EXPECT_EQ(tnc2::MonitorLine(out.packets[1]), "NOCALL>APRS:third");

  const Tnc::Output back = tnc.Feed("unfinished\x03");
  EXPECT_TRUE(back.packets.empty()) << "Ctrl-C drops the unfinished line";
  EXPECT_TRUE(EndsWithPrompt(back.reply));
  EXPECT_EQ(tnc.CurrentMode(), Tnc::Mode::Command);
}

TEST(Tnc, OverlongLinesAreCutAndControlBytesDropped) {
  Tnc tnc;
  tnc.Feed("CONV\r");
  // The control byte and the LF vanish without ending the line, so a, b and the x's run together.
  // What is over the limit is lost and does not become a second packet.
  const Tnc::Output out = tnc.Feed("a\x01\nb" + std::string(400, 'x') + "\r");
  ASSERT_EQ(out.packets.size(), 1u);
  const std::string& text = out.packets[0].info;
  EXPECT_EQ(text.size(), Tnc::LineLimit);
  EXPECT_EQ(text.substr(0, 3), "abx");
}

TEST(Tnc, CommandModeEchoesAsTyped) {
  Tnc tnc;
  // The steps share one Tnc and depend on their order: MYX less the rubbed-out X leaves MY for the
  // CR to run.
  EXPECT_EQ(tnc.Feed("MYX").reply, "MYX");
  // Step back, overwrite with a blank, step back again: this wipes the character on a terminal.
  EXPECT_EQ(tnc.Feed("\b").reply, "\b \b");
  EXPECT_EQ(tnc.Feed("\r").reply, "\r\nMYCALL NOCALL\r\ncmd:") << "MY is MYCALL; without a value it is shown";
  EXPECT_EQ(tnc.Feed("ECHO OFF\r").reply, "ECHO OFF\r\nECHO was ON\r\ncmd:") << "the CR is echoed before it runs";
  EXPECT_EQ(tnc.Feed("MYCALL").reply, "");
  EXPECT_EQ(tnc.Feed("\r").reply, "MYCALL NOCALL\r\ncmd:");
  EXPECT_EQ(tnc.Feed("ECHO ON\r").reply, "ECHO was OFF\r\ncmd:") << "no line end for a line never echoed";
  tnc.Feed("ECHO OFF\r");
  tnc.Feed("CONV\r");
  EXPECT_EQ(tnc.Feed("quiet\r").reply, "") << "ECHO OFF holds in converse mode too";
}

struct CommandCase {
  const char* command;
  const char* answer;
  const char* header_after;  // PacketHeader() once the command has run
};

// Each case runs on a new Tnc, so "was" in an answer shows the default. A refused command must
// leave the header at NOCALL>APRS.
class TncCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(TncCommand, AnswersAndSettings) {
  Tnc tnc;
  EXPECT_EQ(AnswerTo(tnc, GetParam().command), GetParam().answer);
  EXPECT_EQ(tnc.PacketHeader(), GetParam().header_after);
}

// "?EH" answers a word that is no command, "?bad" a known command with a value it does not take.
// MYCALL=N0CALL is read as one unknown word. Short forms work (MY, U, m, and V for VIA), but extra
// letters do not, as in CONVX. A path takes up to eight stations, and one wrong or empty entry
// refuses the whole line.
INSTANTIATE_TEST_SUITE_P(
    Table, TncCommand,
    testing::Values(
        CommandCase{"mycall n0call", "MYCALL was NOCALL", "N0CALL>APRS"},
        CommandCase{"MY  IK2ABC-15 ", "MYCALL was NOCALL", "IK2ABC-15>APRS"},
        CommandCase{"MYC N0CALL-16", "?bad", "NOCALL>APRS"}, CommandCase{"MYCALL TOOLONG1", "?bad", "NOCALL>APRS"},
        CommandCase{"MYCALL=N0CALL", "?EH", "NOCALL>APRS"}, CommandCase{"m", "MONITOR ON", "NOCALL>APRS"},
        CommandCase{"U APRS V WIDE1-1, WIDE2-2", "UNPROTO was APRS", "NOCALL>APRS,WIDE1-1,WIDE2-2"},
        CommandCase{"UNPROTO APRS VIA", "?bad", "NOCALL>APRS"},
        CommandCase{"UNPROTO APZ VIA D1,D2,D3,D4,D5,D6,D7,D8-15", "UNPROTO was APRS",
                    "NOCALL>APZ,D1,D2,D3,D4,D5,D6,D7,D8-15"},
        CommandCase{"UNPROTO APZ VIA D1,D2,D3,D4,D5,D6,D7,D8,D9", "?bad", "NOCALL>APRS"},
        CommandCase{"UNPROTO APRS VIA WIDE1-1,,WIDE2-2", "?bad", "NOCALL>APRS"}, CommandCase{"K", "", "NOCALL>APRS"},
        CommandCase{"UNPROTO APRS THRU WIDE1-1", "?bad", "NOCALL>APRS"},
        CommandCase{"MONITOR MAYBE", "?bad", "NOCALL>APRS"}, CommandCase{"TXDELAY 40", "TXDELAY was 30", "NOCALL>APRS"},
        CommandCase{"CONVX", "?EH", "NOCALL>APRS"}, CommandCase{"FROBNICATE 1", "?EH", "NOCALL>APRS"}),
    [](const auto& info) { return CaseName(info.index, info.param.command); });

TEST(Tnc, MonitorOffStopsHeardTraffic) {
  Tnc tnc;
  EXPECT_TRUE(tnc.Monitoring());
  // NO works as OFF does.
  tnc.Feed("MONITOR NO\r");
  EXPECT_FALSE(tnc.Monitoring());
}

// One to six capitals or digits, then optionally a dash and a number from 0 to 15. Lower case is
// refused here, although the interpreter takes "mycall n0call" as N0CALL.
TEST(Callsign, ParsedOnlyWhenWellFormed) {
  struct Case {
    const char* call;
    bool valid;
  };
  for (const Case& c :
       {Case{"N0CALL", true}, Case{"A", true}, Case{"IK2ABC-0", true}, Case{"IK2ABC-15", true},
        Case{"IK2ABC-16", false}, Case{"IK2ABCD", false}, Case{"", false}, Case{"-1", false}, Case{"N0CALL-", false},
        Case{"N0CALL-123", false}, Case{"n0call", false}, Case{"N0/CALL", false}}) {
    EXPECT_EQ(tnc2::ParseCallsign(c.call).has_value(), c.valid) << c.call;
  }
}

}  // namespace

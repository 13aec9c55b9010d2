// The TNC start-up dialogue: what reaches the TNC, prompt by prompt, and the callsign learnt on the way.
#include "config/tnc_dialogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/shared.h"
#include "platform/dos/console.h"
#include "platform/dos/exit.h"
#include "serial/serial.h"
#include "sim/scenario.h"
#include "sim/simulated_machine.h"
#include "sim/tnc_model.h"
#include "tests/support/case_names.h"
#include "tests/support/config_files.h"
#include "tests/support/problem_notices.h"

namespace {

const Text NoCall = "No Call Detected";

struct CallCase {
  const char* line;
  const char* call;  // MyCall afterwards
};

class LearnCall : public testing::TestWithParam<CallCase> {};

TEST_P(LearnCall, FromKeywordAndBlank) {
  MyCall = NoCall;
  LearnMyCall(GetParam().line);
  EXPECT_EQ(MyCall.Str(), GetParam().call);
}

INSTANTIATE_TEST_SUITE_P(Lines, LearnCall,
                         testing::Values(CallCase{"mycall n0call", "N0CALL"}, CallCase{"MYC N0CALL", "N0CALL"},
                                         CallCase{"MY N0CALL-2", "N0CALL-2"}, CallCase{"MyCaL n0call-15", "N0CALL-15"},
                                         CallCase{"MYCA  I K1 ABC ", "IK1ABC"},  // every blank goes
                                         CallCase{"BTEXT MY HOME", "HOME"},      // found in the middle of a line too
                                         CallCase{"MYCALL=N0CALL", "No Call Detected"},
                                         CallCase{"MYCALLN0CALL", "No Call Detected"},
                                         CallCase{"MY", "No Call Detected"}, CallCase{"", "No Call Detected"},
                                         CallCase{"MONITOR ON", "No Call Detected"}),
                         [](const auto& info) { return CaseName(info.index, info.param.line); });

// Start-up as far as the TNC dialogue, then MyCall on row 25 for the test to read.
[[noreturn]] void DialogueProgram() {
  SerialStartup();
  MyCall = NoCall;
  InitTnc();
  GotoXY(1, ScreenRows);
  WriteText(MyCall);
  Halt(0);
}

const std::vector<std::string> Settings = {"COM1", "COM2", "9600", "240", "", "!4530.00N/00910.00E_", "10", "10", ""};
const std::string WakeUp = TncWakeUp;
const std::string Conv = TncConverse;

// The settings, then the command lines; besides its answers, the TNC may send the scripted bytes
// of incoming.
Scenario DialogueScenario(const std::vector<std::string>& commands, Responder tnc,
                          std::vector<ScriptedBytes> incoming = {}) {
  std::vector<std::string> lines = Settings;
  lines.insert(lines.end(), commands.begin(), commands.end());
  Scenario scenario;
  scenario.config_file = JoinLines(lines, "\r\n");
  scenario.com[1].present = true;
  scenario.com[2].present = true;
  scenario.com[2].responder = std::move(tnc);
  scenario.com[2].incoming = std::move(incoming);
  return scenario;
}

ScenarioResult RunDialogue(const std::vector<std::string>& commands, Responder tnc,
                           std::vector<ScriptedBytes> incoming = {}) {
  const ScenarioResult result =
      RunScenario(DialogueScenario(commands, std::move(tnc), std::move(incoming)), DialogueProgram);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(result.stopped_at_limit);
  EXPECT_TRUE(result.sent[1].empty()) << "nothing goes to the station";
  return result;
}

// What DialogueProgram showed of MyCall.
std::string CallShown(const ScenarioResult& result) { return ScreenLine(result, ScreenRows); }

const std::string TimeOutMessage = "TNC TimeOut: is it connected ?";

struct Place {
  int column = 0;
  int row = 0;  // 0: not found
};

// Where the time-out message starts in the TNC window, rows 12 to 14.
Place TimeOutShownAt(const ScenarioResult& result) {
  for (int row = 12; row <= 14; ++row) {
    const std::size_t at = result.Row(row).find(TimeOutMessage);
    if (at != std::string::npos) return {static_cast<int>(at) + 1, row};
  }
  return {};
}

TEST(TncDialogue, AnsweringTncGetsEveryCommandLineThenConverse) {
  const ScenarioResult result = RunDialogue(
      {"* set-up", "mycall n0call", "MONITOR OFF", "", "* path", "UNPROTO APRS VIA WIDE1-1"}, TncResponder());
  EXPECT_EQ(result.SentText(2), WakeUp + "mycall n0call\rMONITOR OFF\r\rUNPROTO APRS VIA WIDE1-1\r" + Conv);
  const TncModel tnc = ReplayTnc(result.sent[2]);
  EXPECT_FALSE(tnc.InCommandMode());
  EXPECT_EQ(CallShown(result), "N0CALL");
}

// The lasting problems of the dialogue as notices of the run, for the test to read.
[[noreturn]] void DialogueWithProblems() {
  ShowProblemsAsNotices();
  DialogueProgram();
}

ScenarioResult RunDialogueWithProblems(const std::vector<std::string>& commands) {
  return RunScenario(DialogueScenario(commands, TncResponder()), DialogueWithProblems);
}

std::string Screen(const ScenarioResult& result) {
  std::string text;
  for (int row = 1; row <= ScreenRows; ++row) text += result.Row(row) + "\n";
  return text;
}

// The answer to each line comes before the next prompt; the last line's, after CONV.
TEST(TncDialogue, ARefusedLineIsLoggedAndLastsAsAProblem) {
  const ScenarioResult result =
      RunDialogueWithProblems({"MYCALL IK2ABC-WX", "FROBNICATE 1", "MONITOR ON", "UNPROTO APRS VIA /"});
  ASSERT_EQ(result.failure, "");
  const std::string screen = Screen(result);
  for (const char* logged : {"TNC rifiuta \"MYCALL IK2ABC-WX\" (?bad)", "TNC rifiuta \"FROBNICATE 1\" (?EH)",
                             "TNC rifiuta \"UNPROTO APRS VIA /\" (?bad)"}) {
    EXPECT_NE(screen.find(logged), std::string::npos) << logged << "\n" << screen;
  }
  EXPECT_EQ(screen.find("TNC rifiuta \"MONITOR ON\""), std::string::npos);
  ASSERT_EQ(result.notices.size(), 1u) << testing::PrintToString(result.notices);
  EXPECT_EQ(result.notices[0],
            "raised TNC set-up: the TNC refused \"MYCALL IK2ABC-WX\" (?bad), \"FROBNICATE 1\" (?EH), "
            "\"UNPROTO APRS VIA /\" (?bad): meteobcn --check tells what it takes");
}

TEST(TncDialogue, ASetUpTheTncTakesWholeEndsTheProblem) {
  const ScenarioResult result = RunDialogueWithProblems({"MYCALL IK2ABC-9", "MONITOR ON"});
  ASSERT_EQ(result.failure, "");
  EXPECT_EQ(Screen(result).find("TNC rifiuta"), std::string::npos);
  EXPECT_EQ(result.notices, std::vector<std::string>{"cleared TNC set-up"});
}

// A TNC that stops answering after a number of prompts.
Responder PromptsThenSilence(int prompts, TncModelOptions options = {}) {
  auto model = std::make_shared<TncModel>(std::move(options));
  auto answered = std::make_shared<int>(0);
  return [model, answered, prompts](std::uint8_t byte, std::uint64_t at_ms) {
    std::string answer = model->Receive(byte, at_ms);
    if (!answer.empty() && ++*answered > prompts) answer.clear();
    return answer;
  };
}

TEST(TncDialogue, EachCommandLineWaitsForItsOwnPrompt) {
  const ScenarioResult result = RunDialogue({"MYCALL N0CALL", "MONITOR OFF", "MY N0CALL-2"}, PromptsThenSilence(2));
  EXPECT_EQ(result.SentText(2), WakeUp + "MYCALL N0CALL\rMONITOR OFF\r" + Conv);
  const Place at = TimeOutShownAt(result);
  ASSERT_NE(at.row, 0);
  // The drain starts with the blank of the failed wait, not the ":" of the prompt before it.
  const Cell after = result.screen[at.row][at.column + static_cast<int>(TimeOutMessage.size())];
  EXPECT_EQ(after.character, ' ');
  EXPECT_EQ(after.attribute, TncWindowAttribute);
  EXPECT_EQ(CallShown(result), "N0CALL");  // the line never sent taught nothing
}

TEST(TncDialogue, CarriageReturnWhileWaitingStartsANewRow) {
  TncModelOptions options;
  options.banner = "A\rB";
  const ScenarioResult result = RunDialogue({"MONITOR OFF"}, PromptsThenSilence(1, options));
  // A, CR: next row; B, CR: next row; LF scrolls the window one row; the prompt; after the
  // only command the drain shows the prompt's ":" once more.
  EXPECT_EQ(result.Row(12, 1, 2), "B ");
  EXPECT_EQ(result.Row(14, 1, 6), "cmd:: ");
}

TEST(TncDialogue, LastKeywordLineDecidesTheCall) {
  const ScenarioResult result = RunDialogue({"MYCALL N0CALL", "MY ik1abc-9", "MYCALL=X1XX"}, TncResponder());
  EXPECT_EQ(CallShown(result), "IK1ABC-9");
  EXPECT_NE(result.SentText(2).find("MY ik1abc-9\r"), std::string::npos);  // sent as written
}

TEST(TncDialogue, BannerBeforeThePromptIsWaitedThrough) {
  TncModelOptions options;
  options.banner = "\r\nTNC-2 firmware 1.1.9\r\n(c) 1990 with cmd in it\r\n";
  const ScenarioResult result = RunDialogue({"MYCALL N0CALL", "MONITOR OFF"}, TncResponder(options));
  EXPECT_EQ(result.SentText(2), WakeUp + "MYCALL N0CALL\rMONITOR OFF\r" + Conv);
}

struct SilentCase {
  const char* name;
  bool answers;
  const char* prompt;
};

class NoPrompt : public testing::TestWithParam<SilentCase> {};

TEST_P(NoPrompt, TimesOutSendsNothingFromTheFileAndStillConverses) {
  TncModelOptions options;
  options.prompt = GetParam().prompt;
  const ScenarioResult result =
      RunDialogue({"MYCALL N0CALL", "MONITOR OFF"}, GetParam().answers ? TncResponder(options) : Responder());
  EXPECT_EQ(result.SentText(2), WakeUp + Conv);
  const Place at = TimeOutShownAt(result);
  ASSERT_NE(at.row, 0);
  EXPECT_EQ(result.AttributeAt(at.column, at.row), TncWindowAttribute);
  EXPECT_EQ(CallShown(result), NoCall.Str());
}

INSTANTIATE_TEST_SUITE_P(Tncs, NoPrompt,
                         testing::Values(SilentCase{"Silent", false, ""}, SilentCase{"CapitalPrompt", true, "CMD:"}),
                         [](const testing::TestParamInfo<SilentCase>& info) { return info.param.name; });

// Each failed read of a prompt wait is the driver's bounded wait of about 100 ms.
constexpr std::uint64_t FailedReadMs = 100;
constexpr std::uint64_t PromptBoundMs = PromptFailureLimit * FailedReadMs;

// When the wake-up's last byte reached a TNC that says nothing: the first prompt wait starts then.
std::uint64_t WakeUpSentAtMs() {
  static const std::uint64_t at_ms = RunDialogue({"MONITOR OFF"}, Responder()).sent[2].at(WakeUp.size() - 1).at_ms;
  return at_ms;
}

struct LatePromptCase {
  const char* name;
  std::int64_t after_bound_ms;  // when the silent TNC sends its prompt, from the end of the bound
  bool commands_sent;
};

std::ostream& operator<<(std::ostream& os, const LatePromptCase& c) { return os << c.name; }

class LatePrompt : public testing::TestWithParam<LatePromptCase> {};

TEST_P(LatePrompt, CountsOnlyWithinTheBoundOfFailedReads) {
  const std::uint64_t prompt_at_ms = WakeUpSentAtMs() + PromptBoundMs + GetParam().after_bound_ms;
  const ScenarioResult result = RunDialogue({"MONITOR OFF"}, Responder(), {{prompt_at_ms, "cmd:"}});
  EXPECT_EQ(result.SentText(2), WakeUp + (GetParam().commands_sent ? "MONITOR OFF\r" : "") + Conv);
}

INSTANTIATE_TEST_SUITE_P(TncDialogue, LatePrompt,
                         testing::Values(LatePromptCase{"JustBeforeTheBound", -50, true},
                                         LatePromptCase{"JustAfterTheBound", 50, false}),
                         [](const testing::TestParamInfo<LatePromptCase>& info) { return info.param.name; });

// A byte every 150 ms: each read after one fails once before the next byte comes. What is not the
// prompt counts nothing in the wait's favour, so it gives up long before the prompt at 10 s.
TEST(TncDialogue, BytesThatAreNoPromptDoNotRestartTheBound) {
  constexpr std::uint64_t GapMs = 150;
  constexpr std::uint64_t PromptAfterMs = 10'000;
  std::vector<ScriptedBytes> chatter;
  for (std::uint64_t at_ms = GapMs; at_ms < PromptAfterMs; at_ms += GapMs) {
    chatter.push_back({WakeUpSentAtMs() + at_ms, "."});
  }
  chatter.push_back({WakeUpSentAtMs() + PromptAfterMs, "cmd:"});
  const ScenarioResult result = RunDialogue({"MONITOR OFF"}, Responder(), chatter);
  EXPECT_EQ(result.SentText(2), WakeUp + Conv);
  EXPECT_NE(TimeOutShownAt(result).row, 0);
}

TEST(TncDialogue, OverlongCommandLineKeepsItsCarriageReturn) {
  // The file's line is cut to 255 characters on reading; the CR must still fit behind it, or the
  // TNC would wait for the line's end and take CONV as part of it.
  const std::string long_line = "BTEXT " + std::string(300, 'x');
  const ScenarioResult result = RunDialogue({long_line, "MONITOR OFF"}, TncResponder());
  EXPECT_EQ(result.SentText(2), WakeUp + long_line.substr(0, TextCapacity - 1) + "\rMONITOR OFF\r" + Conv);
  EXPECT_FALSE(ReplayTnc(result.sent[2]).InCommandMode());
}

TEST(TncDialogue, SectionEndingInACommentSendsOneEmptyCommand) {
  const ScenarioResult result = RunDialogue({"MYCALL N0CALL", "* the end"}, TncResponder());
  EXPECT_EQ(result.SentText(2), WakeUp + "MYCALL N0CALL\r\r" + Conv);
}

TEST(TncDialogue, NoCommandSectionSendsWakeUpAndConverseAndDrainsTheAnswer) {
  const ScenarioResult result = RunDialogue({}, TncResponder());
  EXPECT_EQ(result.SentText(2), WakeUp + Conv);
  // The drain shows the blank it starts with, then the TNC's "\r\ncmd:", its CR as LF CR.
  EXPECT_EQ(result.AttributeAt(1, 12), TncWindowAttribute);
  EXPECT_EQ(result.Row(14, 1, 4), "cmd:");
}

// A busy channel that goes on for longer than the run: the dialogue must still end (RunDialogue
// checks that the program ended by itself).
constexpr std::uint64_t FloodUntilMs = 2 * 60'000;

TEST(TncDialogue, FloodWithoutPromptEndsThePromptWaitAndTheDrain) {
  const ScenarioResult result =
      RunDialogue({"MYCALL N0CALL", "MONITOR OFF"}, Responder(), ChannelFlood(0, FloodUntilMs));
  EXPECT_EQ(result.SentText(2), WakeUp + Conv);
  EXPECT_EQ(CallShown(result), NoCall.Str());
}

TEST(TncDialogue, FloodAfterConverseEndsTheDrain) {
  // Every prompt comes through the flood, so only the drain after CONV meets it alone.
  const ScenarioResult result = RunDialogue({"MYCALL N0CALL"}, TncResponder(), ChannelFlood(0, FloodUntilMs));
  EXPECT_EQ(result.SentText(2), WakeUp + "MYCALL N0CALL\r" + Conv);
  EXPECT_FALSE(ReplayTnc(result.sent[2]).InCommandMode());
  EXPECT_EQ(CallShown(result), "N0CALL");
}

TEST(TncDialogue, CommandLinesPastTheTableAreNotSentAndSaidInTheTncWindow) {
  // Kept at start-up for the set-up to run again; a comment does not take a place.
  std::vector<std::string> commands = {"* parameters"};
  std::string expected = WakeUp;
  for (int n = 1; n <= TncCommandCapacity + 2; ++n) {
    std::string line = "C";
    line += std::to_string(n);
    commands.push_back(line);
    if (n > TncCommandCapacity) continue;
    expected += line;
    expected += '\r';
  }
  const ScenarioResult result = RunDialogue(commands, TncResponder());
  EXPECT_EQ(result.SentText(2), expected + Conv);
  EXPECT_EQ(ScreenLine(result, 14), "Comandi TNC oltre 128 ignorati: 2") << "in the TNC window, after the drain";
}

TEST(TncDialogue, CommandLinesKeepTheirControlCharacters) {
  // Commands by intent: unlike the beacon texts, they reach the TNC byte for byte.
  const std::string line =
      "BTEXT \x07"
      "bell\x7F";
  const ScenarioResult result = RunDialogue({line, "MONITOR OFF"}, TncResponder());
  EXPECT_EQ(result.SentText(2), WakeUp + line + "\rMONITOR OFF\r" + Conv);
}

}  // namespace

// The TNC set-up: command mode, the command lines of METEOBCN.INI one per prompt, the station
// callsign learnt on the way, then converse mode. At start-up, and again when the TNC lost its state.
#include "config/tnc_dialogue.h"

#include "config/configuration.h"
#include "core/bands.h"
#include "core/log_window.h"
#include "core/shared.h"
#include "core/tnc_monitor.h"
#include "platform/dos/console.h"
#include "platform/dos/problems.h"
#include "serial/serial.h"

std::uint8_t TncChar = ' ';
Text PromptTail;
std::uint8_t PromptFailures = 0;
std::array<int, RefusalsShown> RefusedCommands{};
std::array<Text, RefusalsShown> RefusalAnswers;
int RefusedCount = 0;
int PromptsSeen = 0;
int CommandsSent = 0;
Text AnswerTail;
std::array<Text, TncCommandCapacity> TncCommands;
int TncCommandCount = 0;
int TncCommandsDropped = 0;

namespace {

constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';
constexpr int PromptTailLength = 4;

constexpr std::array<const char*, 2> RefusalWords{"?bad", "?EH"};
int LastRefused = -1;  // the line of the latest refusal in this set-up

// Each character the TNC sends in the dialogue: a refusal is that of the line it answers.
void HearAnswer(std::uint8_t c) {
  CopyTncByte(c);
  AnswerTail += static_cast<char>(c);
  if (AnswerTail.Length() > PromptTailLength) Delete(AnswerTail, 1, 1);
  if (Pos(TncPrompt, AnswerTail) > 0) {
    ++PromptsSeen;
    AnswerTail.Clear();
    return;
  }
  const int answered = PromptsSeen - WakeUpPrompts;
  // One refusal for each line at most.
  if (answered < 0 || answered >= CommandsSent || answered == LastRefused) return;
  for (const char* word : RefusalWords) {
    if (Pos(word, AnswerTail) == 0) continue;
    if (RefusedCount < RefusalsShown) {
      RefusedCommands[RefusedCount] = answered;
      RefusalAnswers[RefusedCount] = word;
    }
    ++RefusedCount;
    LastRefused = answered;
    return;
  }
}

// After the set-up, below the log: each refused line, and the lasting problem while there is one.
void TellRefusals() {
  if (RefusedCount == 0) {
    ClearProblem(TncRefusalSubject);
    return;
  }
  Text lasting = "the TNC refused ";
  for (int i = 0; i < RefusedCount && i < RefusalsShown; ++i) {
    const Text line = Text("\"") + TncCommands[RefusedCommands[i]] + "\" (" + RefusalAnswers[i] + ")";
    WriteLogMessage(Text("TNC rifiuta ") + line);
    lasting += (i > 0 ? Text(", ") : Text("")) + line;
  }
  if (RefusedCount > RefusalsShown) lasting += Text(" and ") + IntToText(RefusedCount - RefusalsShown) + " more";
  RaiseProblem(TncRefusalSubject, (lasting + ": meteobcn --check tells what it takes").View());
}

// A CR gets its LF first so each line keeps its row.
void ShowDrained(std::uint8_t c) {
  if (c == CarriageReturn) WriteChar(LineFeed);
  WriteChar(static_cast<char>(c));
}

// Shows what the TNC sends after CONV until it falls silent, starting with the last character
// received before (normally the prompt's ":"). It takes at most one burst's worth: what a TNC that
// never pauses sends after that is the monitor's next burst.
void DrainTnc() {
  ShowDrained(TncChar);
  for (int taken = 0; taken < TncBurstLimit && TimedReadCOM(TncPort, TncChar); ++taken) {
    ShowDrained(TncChar);
    HearAnswer(TncChar);
  }
}

// The rest of the file, line by line as the dialogue would read it.
void KeepTncCommands() {
  TncCommandCount = 0;
  TncCommandsDropped = 0;
  while (!ConfigFile.AtEnd()) {
    ReadEntry(ConfigLine);
    if (TncCommandCount < TncCommandCapacity) {
      TncCommands[TncCommandCount++] = ConfigLine;
    } else {
      ++TncCommandsDropped;
    }
  }
}

Text UpperCase(Text text) {
  for (int i = 1; i <= text.Length(); ++i) {
    const char c = text.At(i);
    if (c >= 'a' && c <= 'z') text.Set(i, static_cast<char>(c - 'a' + 'A'));
  }
  return text;
}

}  // namespace

void InitTnc() {
  ConfigFile.Open(ConfigFileName);
  if (ReadConfiguration()) {
    KeepTncCommands();
    SetUpTnc();
  }
  ConfigFile.Close();
}

// Dialogue states:
//   wake-up sent -> wait prompt --prompt--> send next command line -> wait prompt ...
//                   wait prompt --20 failed reads or 4080 characters--> give up the commands
//   lines all sent or given up -> CONV -> drain -> converse mode
void SetUpTnc() {
  // A prompt the monitor saw before is served by this run.
  TncPromptSeen = false;
  OpenWindow(1, TncTop, ScreenColumns, TncBottom);
  SetAttribute(TncWindowAttribute);
  WriteCOM(TncPort, TncWakeUp);
  RefusedCount = 0;
  LastRefused = -1;
  PromptsSeen = 0;
  CommandsSent = 0;
  AnswerTail.Clear();
  for (int line = 0; line < TncCommandCount; ++line) {
    if (WaitTncPrompt()) break;
    LearnMyCall(TncCommands[line]);
    // Without its CR the TNC would run the line into CONV and stay in command mode, so a line of
    // 255 characters gives up its last one instead.
    WriteLineCOM(TncPort, TncCommands[line]);
    ++CommandsSent;
  }
  WriteCOM(TncPort, TncConverse);
  DrainTnc();
  // Said where the dialogue shows its time-out, below what the TNC answered.
  if (TncCommandsDropped > 0) {
    WriteLineEnd();
    WriteText("Comandi TNC oltre " + IntToText(TncCommandCapacity) + " ignorati: " + IntToText(TncCommandsDropped));
  }
  OpenFullScreen();
  TellRefusals();
  // What the link did up to here (a serial server's TCP link that came up as the ports were set
  // up) is the state this set-up served; the next look at it sees only what changes after.
  LinkBackCOM(TncPort);
}

bool WaitTncPrompt() {
  PromptFailures = 0;
  PromptTail.Clear();
  TncChar = ' ';
  int received = 0;
  while (Pos(TncPrompt, PromptTail) == 0 && PromptFailures < PromptFailureLimit && received < PromptCharacterLimit) {
    if (TimedReadCOM(TncPort, TncChar)) {
      ++received;
      HearAnswer(TncChar);
      PromptTail += static_cast<char>(TncChar);
      if (TncChar == CarriageReturn) {
        WriteLineEnd();
      } else {
        WriteChar(static_cast<char>(TncChar));
      }
      if (PromptTail.Length() > PromptTailLength) Delete(PromptTail, 1, 1);
    } else {
      ++PromptFailures;
    }
  }
  if (Pos(TncPrompt, PromptTail) > 0) return false;
  WriteText("TNC TimeOut: is it connected ?");
  return true;
}

bool MyCallWritten(const Text& line, Text& call) {
  const Text upper = UpperCase(line);
  // MY, MYC, MYCA, MYCAL and MYCALL each count, but only with a blank after them.
  const Text keyword = "MYCALL";
  for (int k = 2; k <= keyword.Length(); ++k) {
    const int p = Pos(Copy(keyword, 1, k) + " ", upper);
    if (p == 0) continue;
    call.Clear();
    for (int i = p + k; i <= line.Length(); ++i) {
      if (line.At(i) != ' ') call += line.At(i);
    }
    return true;
  }
  return false;
}

void LearnMyCall(const Text& line) {
  Text call;
  // The TNC keeps its callsign in capitals.
  if (MyCallWritten(line, call)) MyCall = UpperCase(call);
}

void ResetTncDialogueState() {
  TncChar = ' ';
  PromptTail = AnswerTail = Text();
  PromptFailures = 0;
  RefusedCommands.fill(0);
  RefusalAnswers.fill(Text());
  RefusedCount = 0;
  LastRefused = -1;
  PromptsSeen = CommandsSent = 0;
  TncCommands.fill(Text());
  TncCommandCount = TncCommandsDropped = 0;
}

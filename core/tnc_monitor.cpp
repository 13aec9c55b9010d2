#include "core/tnc_monitor.h"

#include "config/tnc_dialogue.h"
#include "core/bands.h"
#include "core/shared.h"
#include "platform/dos/console.h"
#include "serial/serial.h"

Text TncLine;
bool TncPending = false;
bool TncPromptSeen = false;

namespace {

TncCopy LineCopy = nullptr;
Text CopiedLine;

// Takes bytes as long as they keep coming within the driver's wait, up to TncBurstLimit; only the
// first ":" of a burst breaks the line, so a monitored packet shows its header on one row and its
// text below. The prompt is looked for in every byte taken, also past the 255 kept.
void CollectBurst() {
  TncLine.Clear();
  Text tail;
  const int prompt_length = Text(TncPrompt).Length();
  for (int taken = 0; taken < TncBurstLimit && TimedReadCOM(TncPort, RxByte); ++taken) {
    tail += static_cast<char>(RxByte);
    if (tail.Length() > prompt_length) Delete(tail, 1, 1);
    if (Pos(TncPrompt, tail) > 0) TncPromptSeen = true;
    TncLine += static_cast<char>(RxByte);
    CopyTncByte(RxByte);
    if (TncPending && RxByte == ':') {
      TncLine += '\r';
      TncLine += '\n';
      TncPending = false;
    }
  }
}

}  // namespace

void ShowTncTraffic() {
  TncPending = RxDataWaiting(TncPort);  // both ring indices read with interrupts off
  if (!TncPending) return;

  OpenWindow(1, TncTop, ScreenColumns, TncBottom);
  CollectBurst();
  SetAttribute(Pos(MyCall, TncLine) > 0 ? OwnTrafficAttribute : OtherTrafficAttribute);
  ClearWindow();
  WriteText(TncLine);
  OpenFullScreen();
}

void SetTncCopy(TncCopy copy) {
  LineCopy = copy;
  CopiedLine.Clear();
}

void CopyTncByte(std::uint8_t byte) {
  if (LineCopy == nullptr) return;
  bool ends = byte == '\r' || byte == '\n';
  if (!ends) CopiedLine += static_cast<char>(byte);
  // The prompt ends what the TNC said before it, and says nothing itself.
  const Text prompt = TncPrompt;
  const int before_prompt = CopiedLine.Length() - prompt.Length();
  if (before_prompt >= 0 && Copy(CopiedLine, before_prompt + 1, prompt.Length()) == prompt) {
    Delete(CopiedLine, before_prompt + 1, prompt.Length());
    ends = true;
  }
  if ((ends || CopiedLine.Length() == TextCapacity) && !CopiedLine.Empty()) {
    LineCopy(CopiedLine);
    CopiedLine.Clear();
  }
}

void ResetTncMonitorState() {
  TncLine = CopiedLine = Text();
  TncPending = TncPromptSeen = false;
}

#include "core/tnc_monitor.h"

#include "core/bands.h"
#include "core/shared.h"
#include "platform/dos/console.h"
#include "serial/serial.h"

Text TncLine;
bool TncPending = false;

namespace {

// Takes bytes as long as they keep coming within the driver's wait, up to TncBurstLimit; only the
// first ":" of a burst breaks the line, so a monitored packet shows its header on one row and its
// text below.
void CollectBurst() {
  TncLine.Clear();
  for (int taken = 0; taken < TncBurstLimit && TimedReadCOM(TncPort, RxByte); ++taken) {
    TncLine += static_cast<char>(RxByte);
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

#include "platform/dos/keyboard.h"

#include <array>
#include <cstddef>

#include "platform/dos/console.h"
#include "platform/dos/platform_end.h"
#include "platform/pc/machine.h"

namespace {

// ReadKey's wait: machine time goes on (links, interrupts, the clock) while no key is there.
constexpr unsigned KeyWaitStepMs = 1;
// The PC's keyboard buffer held 15 keys; further keys were dropped until the program read some.
constexpr std::size_t KeyBufferKeys = 15;

KeyFeed Feed = nullptr;
std::array<PcKey, KeyBufferKeys> Buffer{};
std::size_t BufferHead = 0;
std::size_t BufferCount = 0;
bool ScanPending = false;
std::uint8_t PendingScan = 0;

bool KeyWaiting() {
  if (ScanPending) return true;
  if (Feed != nullptr) Feed();
  return BufferCount > 0;
}

PcKey TakeKey() {
  const PcKey key = Buffer[BufferHead];
  BufferHead = (BufferHead + 1) % Buffer.size();
  --BufferCount;
  return key;
}

}  // namespace

void SetKeyFeed(KeyFeed feed) { Feed = feed; }

void PutKey(PcKey key) {
  if (!key.valid || BufferCount == Buffer.size()) return;
  Buffer[(BufferHead + BufferCount) % Buffer.size()] = key;
  ++BufferCount;
}

void ResetKeyboard() {
  BufferHead = 0;
  BufferCount = 0;
  ScanPending = false;
}

bool KeyPressed() {
  ServeBreak();
  ConsoleFlush();
  return KeyWaiting();
}

std::uint8_t ReadKey() {
  ServeBreak();
  ConsoleFlush();
  while (!KeyWaiting()) {
    MachineDelay(KeyWaitStepMs);
    ServeBreak();
  }
  if (ScanPending) {
    ScanPending = false;
    return PendingScan;
  }
  const PcKey key = TakeKey();
  if (key.character == 0) {
    ScanPending = true;
    PendingScan = key.scan;
  }
  return key.character;
}

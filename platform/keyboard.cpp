/*
 * Serves key tests and key reads from one source at a time, either a timed script or the terminal.
 * KeyPressed and ReadKey both go through KeyWaiting, which pulls terminal keys into Typed or
 * checks the script against machine time. A key without a character takes two reads, and
 * ScanPending carries its second half between them. Choosing a source discards whatever the
 * previous one left behind.
 */
#include "platform/keyboard.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "platform/backends.h"
#include "platform/console.h"
#include "platform/keyboard_map.h"
#include "platform/machine.h"
#include "platform/platform_end.h"
#include "platform/terminal.h"

namespace {

constexpr std::uint64_t NsPerMs = 1'000'000;
constexpr char32_t CtrlC = 0x03;
// ReadKey's wait: machine time goes on (links, interrupts, the clock) while no key is there.
constexpr unsigned KeyWaitStepMs = 1;
// The PC's keyboard buffer held 15 keys; further keys were dropped until the program read some.
constexpr std::size_t KeyBufferKeys = 15;

enum class KeySource { None, Scripted, Terminal };

KeySource Source = KeySource::None;
std::vector<ScriptedKey> Script;
std::size_t NextScripted = 0;
// Keys taken from the terminal but not yet read, and the scan code owed after a 0.
std::deque<PcKey> Typed;
bool ScanPending = false;
std::uint8_t PendingScan = 0;

// Drains the terminal even when Typed is full, so Ctrl-C is still noticed behind 15 unread keys.
void TakeTerminalKeys() {
  for (TerminalKey key = ReadTerminalKey(); key.present; key = ReadTerminalKey()) {
    if (!key.function_key && key.value == CtrlC) {
      RequestBreak();
      ServeBreak();
    }
    const PcKey pc = key.function_key ? MapFunctionKey(static_cast<int>(key.value)) : MapCharacterKey(key.value);
    if (pc.valid && Typed.size() < KeyBufferKeys) Typed.push_back(pc);
  }
}

bool ScriptedKeyDue() {
  // The bounds test must come first. A key with at_ms 250 falls due at 250,000,000 ns.
  return NextScripted < Script.size() && MachineTimeNs() >= Script[NextScripted].at_ms * NsPerMs;
}

bool KeyWaiting() {
  if (ScanPending) return true;
  switch (Source) {
    case KeySource::Scripted:
      return ScriptedKeyDue();
    case KeySource::Terminal:
      TakeTerminalKeys();
      return !Typed.empty();
    case KeySource::None:
      break;
  }
  return false;
}

// Call only after KeyWaiting returned true with no scan code pending; neither source is checked
// for a key here.
PcKey TakeKey() {
  if (Source == KeySource::Scripted) {
    const ScriptedKey& key = Script[NextScripted++];
    return PcKey{true, key.character, key.scan};
  }
  const PcKey key = Typed.front();
  Typed.pop_front();
  return key;
}

}  // namespace

void UseScriptedKeys(std::vector<ScriptedKey> keys) {
  // A stable sort keeps keys with equal times in the order given.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.at_ms < b.at_ms; });
  Script = std::move(keys);
  NextScripted = 0;
  Typed.clear();
  ScanPending = false;
  Source = KeySource::Scripted;
}

void UseTerminalKeys() {
  Script.clear();
  NextScripted = 0;
  Typed.clear();
  ScanPending = false;
  Source = KeySource::Terminal;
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
    // Machine time must advance here, or a scripted key would never fall due.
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

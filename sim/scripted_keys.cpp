/*
 * Sorts the script by time and installs a feed that puts each key once, when machine time reaches
 * it; the index only moves forward.
 */
#include "sim/scripted_keys.h"

#include <algorithm>

#include "platform/dos/keyboard.h"
#include "platform/pc/machine.h"

namespace {

constexpr std::uint64_t NsPerMs = 1'000'000;

std::vector<ScriptedKey> Script;
std::size_t NextScripted = 0;

void FeedScriptedKeys() {
  while (NextScripted < Script.size() && MachineTimeNs() >= Script[NextScripted].at_ms * NsPerMs) {
    const ScriptedKey& key = Script[NextScripted++];
    PutKey(PcKey{true, key.character, key.scan});
  }
}

}  // namespace

void UseScriptedKeys(std::vector<ScriptedKey> keys) {
  // Stable, so keys with equal times keep the order they were given in.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.at_ms < b.at_ms; });
  Script = std::move(keys);
  NextScripted = 0;
  ResetKeyboard();
  SetKeyFeed(FeedScriptedKeys);
}

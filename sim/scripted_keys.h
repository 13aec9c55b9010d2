// Keys of a simulated run: each becomes readable once machine time reaches its time.
#pragma once

#include <cstdint>
#include <vector>

// A key at a machine time; a scan code key (character 0) is read as 0 and then scan.
struct ScriptedKey {
  std::uint64_t at_ms;
  std::uint8_t character;
  std::uint8_t scan = 0;
};

// The keys (kept in time order) become the keyboard's feed; the keyboard starts empty.
void UseScriptedKeys(std::vector<ScriptedKey> keys);

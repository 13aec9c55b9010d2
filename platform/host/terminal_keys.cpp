#include "platform/host/terminal_keys.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/dos/keyboard.h"
#include "platform/dos/platform_end.h"
#include "platform/host/keyboard_map.h"
#include "platform/host/pacing.h"
#include "platform/host/terminal.h"

namespace {

constexpr char32_t CtrlC = 0x03;
constexpr char32_t Escape = 0x1B;
constexpr PcKey LoneEscape{true, 0x1B, 0};
// Longer than any key's sequence; a runaway one is cut there and dropped.
constexpr std::size_t LongestSequence = 16;

bool IsPrintableAscii(char32_t value) { return value >= 0x20 && value <= 0x7E; }

// After an ESC that curses passed on: only a lone Esc reads as Esc; a sequence is one key or
// none. Curses has already waited the escape delay for the first byte after the ESC.
PcKey ReadAfterEscape() {
  std::array<char, LongestSequence> bytes{};
  std::size_t count = 0;
  int wait_ms = 0;
  for (;;) {
    const TerminalKey key = ReadTerminalKey(wait_ms);
    if (!key.present) break;
    // ESC ESC: the first begins nothing; the second may begin a sequence (Alt+cursor key), which
    // curses reads whole when TERM names it.
    if (count == 0 && !key.function_key && key.value == Escape) continue;
    if (count == 0 && key.function_key) return MapFunctionKey(static_cast<int>(key.value));
    // A curses key or a character no sequence holds: dropped with what came before it.
    if (key.function_key || !IsPrintableAscii(key.value)) return PcKey{};
    bytes[count++] = static_cast<char>(key.value);
    const std::string_view sequence(bytes.data(), count);
    if (EscapeSequenceEnds(sequence) || count == bytes.size()) return MapEscapeSequence(sequence);
    wait_ms = EscapeDelayMs;
  }
  return count == 0 ? LoneEscape : MapEscapeSequence(std::string_view(bytes.data(), count));
}

}  // namespace

void FeedTerminalKeys() {
  // Asking curses costs a read(2) each time: only when the pacing saw something come.
  if (!KeyboardMayHaveKeys()) return;
  for (TerminalKey key = ReadTerminalKey(); key.present; key = ReadTerminalKey()) {
    if (key.function_key) {
      PutKey(MapFunctionKey(static_cast<int>(key.value)));
      continue;
    }
    if (key.value == CtrlC) {
      RequestBreak();
      ServeBreak();
    }
    PutKey(key.value == Escape ? ReadAfterEscape() : MapCharacterKey(key.value));
  }
  KeyboardRead();
}

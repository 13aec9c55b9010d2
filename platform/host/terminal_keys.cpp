#include "platform/host/terminal_keys.h"

#include "platform/dos/keyboard.h"
#include "platform/dos/platform_end.h"
#include "platform/host/keyboard_map.h"
#include "platform/host/pacing.h"
#include "platform/host/terminal.h"

namespace {

constexpr char32_t CtrlC = 0x03;

}  // namespace

void FeedTerminalKeys() {
  // Asking curses costs a read(2) each time: only when the pacing saw something come.
  if (!KeyboardMayHaveKeys()) return;
  for (TerminalKey key = ReadTerminalKey(); key.present; key = ReadTerminalKey()) {
    if (!key.function_key && key.value == CtrlC) {
      RequestBreak();
      ServeBreak();
    }
    PutKey(key.function_key ? MapFunctionKey(static_cast<int>(key.value)) : MapCharacterKey(key.value));
  }
  KeyboardRead();
}

// The station's byte stream through the frame step, the group decoders, the weather display, the
// report and the minute finishing, as the main loop runs them; the bytes arrive in the ring of
// WxPort as the interrupt routine puts them there, a ring's worth at most at a time.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/shared.h"
#include "display/weather.h"
#include "fuzz/fuzz_system.h"
#include "serial/serial_internal.h"
#include "station/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  StartFuzzedSystem({});
  PortInstalled[WxPort] = true;
  constexpr std::size_t RingRoom = RxRingSize - 1;
  for (std::size_t offset = 0; offset < size; offset += RingRoom) {
    const std::size_t count = std::min(RingRoom, size - offset);
    for (std::size_t i = 0; i < count; ++i) {
      RxRing[WxPort][RxTail[WxPort]] = data[offset + i];
      RxTail[WxPort] = static_cast<std::uint16_t>((RxTail[WxPort] + 1) % RxRingSize);
    }
    // Every pass takes at least one byte while there are any, so this many passes empty the ring.
    for (std::size_t pass = 0; pass <= count && RxHead[WxPort] != RxTail[WxPort]; ++pass) {
      ReceiveStationFrame();
      DisplayTrigger();
      if (AllGroupsOk) FinishFuzzedMinute();
    }
  }
  return 0;
}

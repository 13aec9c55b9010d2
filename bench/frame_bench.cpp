// Per-frame costs of the system (Google Benchmark): taking one station frame off the receive
// ring, one display pass over a complete set, the report fields alone, and the once-a-minute
// finishing of the report.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "core/shared.h"
#include "core/system_state.h"
#include "devices/wm918/encoder.h"
#include "display/report.h"
#include "display/weather.h"
#include "platform/host/notice.h"
#include "platform/pc/machine.h"
#include "serial/serial_internal.h"
#include "sim/memory_console.h"
#include "sim/scripted_keys.h"
#include "sim/simulated_clock.h"
#include "station/frames.h"
#include "trend/finish.h"
#include "trend/history.h"

namespace {

const std::array<wm918::Frame, 5>& Frames() {
  static const std::array<wm918::Frame, 5> frames = wm918::EncodeAll(wm918::Readings{});
  return frames;
}

// What the interrupt routine leaves in the ring for one frame.
void Deliver(const wm918::Frame& frame) {
  for (const std::uint8_t byte : frame.Wire()) {
    RxRing[WxPort][RxTail[WxPort]] = byte;
    RxTail[WxPort] = static_cast<std::uint16_t>((RxTail[WxPort] + 1) % RxRingSize);
  }
}

void Prepare() {
  ResetSystemState();
  UseMemoryConsole();
  PortInstalled[WxPort] = true;
  MinuteOfDay = 600;
  RainResetPending = true;
}

// A complete set in the group buffers, every flag set, as the frame step leaves them.
void LoadCompleteSet() {
  for (const wm918::Frame& frame : Frames()) {
    Deliver(frame);
    ReceiveStationFrame();
  }
}

void FrameDecode(benchmark::State& state) {
  Prepare();
  const std::vector<std::uint8_t> wind = Frames()[4].Wire();
  for (auto _ : state) {
    Deliver(Frames()[4]);
    ReceiveStationFrame();
    benchmark::DoNotOptimize(WindOk);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wind.size()));
}
BENCHMARK(FrameDecode);

// The activity mark's two pauses (100 ms) step machine time poll by poll: with the default tick
// that is 65 535 polls; with a tick of 50 ms only two, and the figure is the drawing and the report
// assembly alone.
void DisplayPass(benchmark::State& state) {
  ResetMachine(static_cast<std::uint64_t>(state.range(0)));
  Prepare();
  LoadCompleteSet();
  for (auto _ : state) {
    TimeHumOk = TempOk = BaroOk = RainOk = WindOk = AllGroupsOk = true;
    ShowWeather();
    benchmark::DoNotOptimize(WxReport);
  }
}
BENCHMARK(DisplayPass)->Arg(DefaultPollTickNs)->Arg(50'000'000);

void ReportAssembly(benchmark::State& state) {
  Prepare();
  LoadCompleteSet();
  for (auto _ : state) {
    Text report = TemperatureField();
    report += RainField();
    report += PressureField();
    report = WindFields() + report;
    report += HumidityField();
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(ReportAssembly);

void MinuteFinish(benchmark::State& state) {
  Prepare();
  LoadCompleteSet();
  ShowWeather();
  ResetHistory();
  const Text assembled = WxReport;
  std::int16_t minute = 0;
  for (auto _ : state) {
    WxReport = assembled;
    MinuteOfDay = minute;
    minute = static_cast<std::int16_t>((minute + 1) % 1440);
    FinishReport();
    benchmark::DoNotOptimize(WxReport);
  }
}
BENCHMARK(MinuteFinish);

}  // namespace

BENCHMARK_MAIN();

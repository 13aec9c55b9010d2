// wm918sim: a WM-918 weather station on a pseudo-terminal, a serial device or standard output.
#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include "devices/wm918/encoder.h"
#include "tools/simport/cli.h"
#include "tools/simport/port.h"
#include "tools/wm918sim/cadence.h"
#include "tools/wm918sim/model.h"
#include "tools/wm918sim/noise.h"
#include "tools/wm918sim/options.h"

namespace {

using Clock = std::chrono::steady_clock;
// The sleep between looks at the clock: a frame can leave about this long after it is due, and a
// stop request can wait as long.
constexpr auto Step = std::chrono::milliseconds(50);
constexpr int StationBaud = 9600;

wm918::Frame Encode(wm918sim::Group group, const wm918::Readings& readings) {
  switch (group) {
    case wm918sim::Group::TimeHum:
      return wm918::EncodeTimeHum(readings);
    case wm918sim::Group::Temp:
      return wm918::EncodeTemp(readings);
    case wm918sim::Group::Baro:
      return wm918::EncodeBaro(readings);
    case wm918sim::Group::Rain:
      return wm918::EncodeRain(readings);
    case wm918sim::Group::Wind:
      break;
  }
  return wm918::EncodeWind(readings);
}

std::optional<simport::Port> OpenOutput(const wm918sim::Options& options, std::string& error) {
  switch (options.output) {
    case wm918sim::Options::Output::Pty:
      return simport::Port::OpenPty(error);
    case wm918sim::Options::Output::Device:
      return simport::Port::OpenDevice(options.device, StationBaud, error);
    case wm918sim::Options::Output::StandardOutput:
      break;
  }
  return simport::Port::StandardOutput();
}

// Returns 1 when the port cannot be opened or fails while running, 2 when the path file cannot be
// written, and 0 after a requested stop or the full duration.
int Run(const wm918sim::Options& options) {
  std::string error;
  std::optional<simport::Port> port = OpenOutput(options, error);
  if (!port) {
    std::cerr << "wm918sim: " << error << "\n";
    return 1;
  }
  // std::endl flushes, so a program reading this output through a pipe gets the path before the
  // first frame.
  if (options.output == wm918sim::Options::Output::Pty) std::cout << port->Path() << std::endl;
  if (!options.path_file.empty() && !simport::WritePathFile("wm918sim", options.path_file, port->Path())) return 2;

  wm918sim::WeatherModel model(options.scenario, options.seed, options.start.value_or(std::time(nullptr)));
  wm918sim::LineNoise noise(options.seed);
  const bool noisy = options.scenario == wm918sim::Scenario::Noise;
  const Clock::time_point begin = Clock::now();
  // Zero means no end. The product needs 64 bits: the longest duration accepted, 10000000 s, is
  // 10000000000 ms.
  const std::uint64_t end_ms = options.duration_s == 0 ? UINT64_MAX : options.duration_s * std::uint64_t{1000};
  std::uint64_t sent_ms = 0, frames = 0, bytes_written = 0, bytes_lost = 0;
  int status = 0;

  while (!simport::StopRequested() && sent_ms < end_ms) {
    std::this_thread::sleep_for(Step);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
    // Clipping to the end keeps a late wake-up from sending too much: with a duration of 5 s the
    // last window stops at 5000, so the frames at 500, 2000 and 3500 go out and the one at 5000
    // does not.
    const std::uint64_t now_ms = std::min<std::uint64_t>(elapsed.count(), end_ms);
    for (const wm918sim::DueFrame& due : wm918sim::FramesDue(sent_ms, now_ms)) {
      // Readings are taken for the due time, not the wake-up time, so the weather does not depend
      // on how punctually the loop runs.
      const wm918::Readings readings = model.At(static_cast<double>(due.at_ms) / 1000);
      const std::vector<std::uint8_t> wire = Encode(due.group, readings).Wire();
      const std::string bytes = noisy ? noise.Pass(wire).Bytes() : std::string(wire.begin(), wire.end());
      const std::size_t written = port->WriteSome(bytes);
      ++frames;
      bytes_written += written;
      bytes_lost += bytes.size() - written;
    }
    // The next window starts where this one ended, so no frame is repeated or skipped, even after
    // a long sleep.
    sent_ms = now_ms;
    if (!port->Failure().empty()) {
      std::cerr << "wm918sim: " << (port->Path() == "-" ? "standard output" : port->Path()) << ": " << port->Failure()
                << "; stopping\n";
      status = 1;
      break;
    }
  }
  std::cerr << "wm918sim: " << frames << " frames, " << bytes_written << " bytes sent, " << bytes_lost
            << " bytes lost (line full or closed)\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return simport::ToolMain<wm918sim::Options>("wm918sim", argc, argv, wm918sim::ParseOptions, wm918sim::Usage, Run);
}

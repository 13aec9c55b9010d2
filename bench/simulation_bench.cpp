// Simulation mode's speed: the whole program against the scripted station (weather from the
// station simulator's model) and the TNC model, simulated hours per second of wall time.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/program.h"
#include "sim/whole_program.h"
#include "tools/wm918sim/model.h"

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;
  if (!(hours > 0 && hours <= 30 * 24)) {
    std::fprintf(stderr, "usage: simulation_bench [HOURS]  (simulated hours, more than 0, at most 720: 30 days)\n");
    return 2;
  }
  const auto run_ms = static_cast<std::uint64_t>(hours * 3600 * 1000);
  auto model = std::make_shared<wm918sim::WeatherModel>(wm918sim::Scenario::Normal, 1, 1796428800);
  ConfigSettings settings;
  settings.alert_minutes = std::string(1, '1');  // an alert interval of one minute
  const Scenario scenario = StationScenario(
      settings, [model](std::uint64_t at_ms) { return model->At(static_cast<double>(at_ms) / 1000); }, run_ms);

  const auto begin = std::chrono::steady_clock::now();
  Scenario timed = scenario;
  timed.wall_limit_ms = 10 * 60'000;  // a month of station frames takes a while to build and to hand back
  const ScenarioResult result = RunScenario(timed, MeteoBcnMain);
  const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const std::size_t beacons = BeaconsSent(result).size();
  std::printf(
      "simulated %.2f h in %.2f s of wall time: %.3f simulated hours per second (%.0fx real time); %zu beacons%s\n",
      hours, wall_s, hours / wall_s, hours * 3600 / wall_s, beacons,
      result.stopped_at_limit ? "" : " (the run did not reach its limit)");
  return result.stopped_at_limit ? 0 : 1;
}

// A small weather model behind the simulated station: a daily temperature swing, showers that
// make the rain total grow, a slowly moving barometer, wind with gusts, and the named scenarios
// that push one of them to the point where the beacon program reacts.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "devices/wm918/encoder.h"

namespace wm918sim {

enum class Scenario { Normal, PressureFall, HeavyRain, Gusts, SensorMissing, LowBattery, Noise };

struct ScenarioInfo {
  Scenario scenario;
  const char* name;
  const char* what;
};
const std::vector<ScenarioInfo>& Scenarios();
std::optional<Scenario> ScenarioByName(std::string_view name);

class WeatherModel {
 public:
  // start: the station clock's local time at elapsed time 0.
  WeatherModel(Scenario scenario, std::uint32_t seed, std::time_t start);

  // The readings at an elapsed time of the run. Calls go forward in time; rain falls and the
  // minima and maxima are kept over the time between them.
  wm918::Readings At(double elapsed_s);

 private:
  struct Extreme {
    double value;
    wm918::Stamp at;
  };
  double TemperatureC(double elapsed_s, double hour_of_day);
  double PressureMb(double elapsed_s) const;
  double ShowerRateMmPerH(double elapsed_s);
  bool GustySpell(double elapsed_s) const;
  wm918::Stamp StampAt(double elapsed_s) const;
  static void KeepMin(Extreme& extreme, double value, const wm918::Stamp& at);
  static void KeepMax(Extreme& extreme, double value, const wm918::Stamp& at);

  Scenario scenario_;
  std::mt19937 random_;
  std::time_t start_;
  double last_s_ = 0;
  double rain_mm_ = 0;  // fallen since the run started
  double shower_start_s_ = 0;
  double shower_end_s_ = 0;
  double shower_rate_mm_per_h_ = 0;
  double direction_deg_ = 250;
  bool first_call_ = true;
  wm918::Readings readings_;
  Extreme temp_min_{}, temp_max_{}, humidity_min_{}, humidity_max_{}, dew_min_{}, dew_max_{}, chill_min_{}, wind_max_{};
  int wind_max_direction_deg_ = 0;
};

// Wind chill in whole degrees C for an air temperature and a wind speed; the air temperature
// itself where the index is not defined (above 10 C or in light air).
int WindChillC(double temperature_c, double wind_km_per_h);
// Dew point in degrees C from temperature and relative humidity (Magnus formula).
double DewPointC(double temperature_c, double humidity_pct);

}  // namespace wm918sim

/*
 * Turns elapsed seconds into a full set of station readings by simple formulas plus random
 * variation. At drives everything: it works out the rain rate first, because temperature, humidity
 * and forecast depend on it, then wind, extremes and barometer. The random draws share one
 * generator, so adding or reordering a draw changes the rest of a run with the same seed. Time,
 * the rain sum, the current shower and the wind direction carry over between calls, so they must
 * go forward.
 */
#include "tools/wm918sim/model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/units.h"

namespace wm918sim {
namespace {

constexpr double SecondsPerHour = 3600;
constexpr double TwoPi = 2 * std::numbers::pi;

// Mean and half the daily swing of the outdoor temperature; warmest at 15:00, coolest at 03:00.
constexpr double MeanTemperatureC = 12;
constexpr double DailySwingC = 6;
constexpr double WarmestHour = 15;

constexpr double MeanPressureMb = 1013.2;
// At its steepest this swing moves about 2.5 mb in three hours, enough to cross the 1 mb trend
// limit in At.
constexpr double PressureSwingMb = 4;
constexpr double PressureCycleHours = 30;
constexpr double FallMbPerHour = 6;  // a storm approaching fast

constexpr double HeavyRainMmPerH = 40;

// Gusty spells: the run opens with one, then one every two hours.
constexpr double SpellEverySeconds = 2 * SecondsPerHour;
constexpr double SpellSeconds = 10 * 60;

// Halves round away from zero, so -2.5 becomes -3; Tenths(12.34) gives 123.
int Whole(double value) { return static_cast<int>(std::lround(value)); }
int Tenths(double value) { return Whole(value * 10); }

}  // namespace

const std::vector<ScenarioInfo>& Scenarios() {
  static const std::vector<ScenarioInfo> table{
      {Scenario::Normal, "normal", "daily temperature swing, showers, a moving barometer, gusty spells"},
      {Scenario::PressureFall, "pressure-fall", "the barometer falls 6 mb an hour"},
      {Scenario::HeavyRain, "heavy-rain", "40 mm/h of rain without a break"},
      {Scenario::Gusts, "gusts", "strong wind with gusts of 15 to 20 m/s"},
      {Scenario::SensorMissing, "sensor-missing", "the outdoor sensors send nothing"},
      {Scenario::LowBattery, "low-battery", "running on low batteries"},
      {Scenario::Noise, "noise", "normal weather over a noisy line: junk bytes, bit errors, cut frames"}};
  return table;
}

// The match is exact and case-sensitive; an unknown name gives nullopt.
std::optional<Scenario> ScenarioByName(std::string_view name) {
  for (const ScenarioInfo& info : Scenarios()) {
    if (name == info.name) return info.scenario;
  }
  return std::nullopt;
}

int WindChillC(double temperature_c, double wind_km_per_h) {
  if (temperature_c > 10 || wind_km_per_h <= 4.8) return Whole(temperature_c);
  // At 0 C and 20 km/h, v is about 1.615 and the result 13.12 - 18.36 = -5.24, returned as -5.
  const double v = std::pow(wind_km_per_h, 0.16);
  return Whole(13.12 + 0.6215 * temperature_c - 11.37 * v + 0.3965 * temperature_c * v);
}

double DewPointC(double temperature_c, double humidity_pct) {
  // Humidity must be above 0, or the logarithm has no finite value. At 100 % the logarithm is 0
  // and the result equals the air temperature.
  const double gamma = std::log(humidity_pct / 100) + 17.62 * temperature_c / (243.12 + temperature_c);
  return 243.12 * gamma / (17.62 - gamma);
}

WeatherModel::WeatherModel(Scenario scenario, std::uint32_t seed, std::time_t start)
    : scenario_(scenario), random_(seed), start_(start) {
  std::uniform_real_distribution<double> first_gap(20 * 60, 60 * 60);
  shower_start_s_ = first_gap(random_);
  shower_end_s_ = shower_start_s_ + 15 * 60;
  shower_rate_mm_per_h_ = 6;
  // At never writes the two battery flags, so what is set here holds for the whole run.
  readings_.on_batteries = scenario == Scenario::LowBattery;
  readings_.low_battery = scenario == Scenario::LowBattery;
}

wm918::Stamp WeatherModel::StampAt(double elapsed_s) const {
  const std::time_t when = start_ + static_cast<std::time_t>(elapsed_s);
  std::tm local{};
  localtime_r(&when, &local);
  // tm_mon counts from 0, hence the + 1.
  return {local.tm_min, local.tm_hour, local.tm_mday, local.tm_mon + 1};
}

// Draws jitter from the shared generator, so two calls for the same moment differ slightly.
double WeatherModel::TemperatureC(double elapsed_s, double hour_of_day) {
  std::normal_distribution<double> jitter(0, 0.1);
  const double daily = DailySwingC * std::cos(TwoPi * (hour_of_day - WarmestHour) / 24);
  // Rain cools the air by a degree or two.
  const double shower = ShowerRateMmPerH(elapsed_s) > 0 ? -1.5 : 0;
  return MeanTemperatureC + daily + shower + jitter(random_);
}

double WeatherModel::PressureMb(double elapsed_s) const {
  if (scenario_ == Scenario::PressureFall) {
    // Starts at 1012.2 mb and reaches the 950 mb floor after about 10.4 hours. PressureMb uses no
    // random draw, which lets At ask for past pressures and get consistent answers.
    return std::max(950.0, MeanPressureMb - 1 - FallMbPerHour * elapsed_s / SecondsPerHour);
  }
  return MeanPressureMb + PressureSwingMb * std::sin(TwoPi * elapsed_s / (PressureCycleHours * SecondsPerHour));
}

double WeatherModel::ShowerRateMmPerH(double elapsed_s) {
  if (scenario_ == Scenario::HeavyRain) return HeavyRainMmPerH;
  // A long jump in time may pass several showers, so the loop draws new ones until the current one
  // ends after elapsed_s. Earlier showers are forgotten.
  while (elapsed_s >= shower_end_s_) {
    std::uniform_real_distribution<double> gap(40 * 60, 150 * 60), length(10 * 60, 30 * 60), rate(2, 15);
    shower_start_s_ = shower_end_s_ + gap(random_);
    shower_end_s_ = shower_start_s_ + length(random_);
    // A whole rate loses nothing when At casts it to int.
    shower_rate_mm_per_h_ = std::round(rate(random_));
  }
  return elapsed_s >= shower_start_s_ ? shower_rate_mm_per_h_ : 0;
}

bool WeatherModel::GustySpell(double elapsed_s) const {
  // Second 7500 is 300 s into the second spell, so it counts as gusty; second 7800 no longer does.
  return scenario_ == Scenario::Gusts || std::fmod(elapsed_s, SpellEverySeconds) < SpellSeconds;
}

void WeatherModel::KeepMin(Extreme& extreme, double value, const wm918::Stamp& at) {
  // The strict comparison keeps the time of the first occurrence when a value is equalled later.
  if (value < extreme.value) extreme = {value, at};
}

void WeatherModel::KeepMax(Extreme& extreme, double value, const wm918::Stamp& at) {
  if (value > extreme.value) extreme = {value, at};
}

wm918::Readings WeatherModel::At(double elapsed_s) {
  // An earlier time is held at the last one, which keeps the rain sum from shrinking.
  elapsed_s = std::max(elapsed_s, last_s_);
  const wm918::Stamp now = StampAt(elapsed_s);
  const double hour_of_day = now.hour + now.minute / 60.0;
  std::uniform_real_distribution<double> unit(0, 1);
  wm918::Readings& r = readings_;
  r.clock = now;

  // Rain: integrate the rate since the last call.
  const double rate = ShowerRateMmPerH(elapsed_s);
  // The rate at the end of the interval counts for all of it: a 60 s step at 6 mm/h adds 0.1 mm,
  // while a long step ending in a dry moment adds nothing.
  rain_mm_ += rate * (elapsed_s - last_s_) / SecondsPerHour;
  last_s_ = elapsed_s;
  r.rain_rate_mm_per_h = static_cast<int>(rate);
  // The fraction stays in rain_mm_, so short steps still add up: 0.9 mm reads 127, 1.0 mm reads
  // 128.
  r.rain_total_mm = 127 + static_cast<int>(rain_mm_);

  const double temperature = TemperatureC(elapsed_s, hour_of_day);
  // In dry air 18 C gives 54 % and 6 C gives 90 %. The clamp also keeps the value valid for
  // DewPointC.
  const double humidity = rate > 0 ? 96 : std::clamp(72 - 3 * (temperature - MeanTemperatureC), 20.0, 98.0);
  const double dew_point = DewPointC(temperature, humidity);

  // Wind: a slow daily breeze with turbulence, stronger in the gusty spells.
  const bool spell = GustySpell(elapsed_s);
  const double mean_mps =
      spell ? (scenario_ == Scenario::Gusts ? 10 : 6.5) : 3 + 1.5 * std::sin(TwoPi * elapsed_s / (6 * SecondsPerHour));
  const double wind_mps = std::max(0.0, mean_mps + (unit(random_) - 0.5) * 1.5);
  double gust_mps = wind_mps * (1.3 + 0.4 * unit(random_));
  // Spell gusts replace the factor-based ones and stay above the sustained wind, which reaches at
  // most 7.25 m/s, or 10.75 in the Gusts scenario.
  if (spell) gust_mps = scenario_ == Scenario::Gusts ? 15 + 5 * unit(random_) : 10 + 3 * unit(random_);
  // The direction wanders by up to 10 degrees a call. Adding 360 keeps fmod's operand positive: 3
  // - 8 + 360 gives 355, not -5.
  direction_deg_ = std::fmod(direction_deg_ + (unit(random_) - 0.5) * 20 + 360, 360);
  const int wind_chill = WindChillC(temperature, Convert(wind_mps, MpsToKmh));

  // The extremes begin zero-filled; without this seeding, a humidity minimum of 0 would never be
  // beaten.
  if (first_call_) {
    first_call_ = false;
    temp_min_ = temp_max_ = {temperature, now};
    humidity_min_ = humidity_max_ = {humidity, now};
    dew_min_ = dew_max_ = {dew_point, now};
    chill_min_ = {static_cast<double>(wind_chill), now};
    wind_max_ = {wind_mps, now};
  }
  KeepMin(temp_min_, temperature, now);
  KeepMax(temp_max_, temperature, now);
  KeepMin(humidity_min_, humidity, now);
  KeepMax(humidity_max_, humidity, now);
  KeepMin(dew_min_, dew_point, now);
  KeepMax(dew_max_, dew_point, now);
  KeepMin(chill_min_, wind_chill, now);
  // This test must precede KeepMax, which raises the maximum to wind_mps and would make it false.
  if (wind_mps > wind_max_.value) wind_max_direction_deg_ = static_cast<int>(direction_deg_);
  KeepMax(wind_max_, wind_mps, now);

  // A missing sensor empties only the current temperature, humidity, dew point and wind chill; the
  // extremes, wind and rain are still filled.
  const bool outdoor = scenario_ != Scenario::SensorMissing;
  r.indoor_temp = Tenths(21 + 0.5 * std::sin(TwoPi * hour_of_day / 24));
  r.outdoor_temp = outdoor ? std::optional<int>(Tenths(temperature)) : std::nullopt;
  r.outdoor_temp_min = Tenths(temp_min_.value);
  r.outdoor_temp_min_at = temp_min_.at;
  r.outdoor_temp_max = Tenths(temp_max_.value);
  r.outdoor_temp_max_at = temp_max_.at;

  r.indoor_humidity_pct = 45;
  r.outdoor_humidity_pct = outdoor ? std::optional<int>(Whole(humidity)) : std::nullopt;
  r.outdoor_humidity_min_pct = Whole(humidity_min_.value);
  r.outdoor_humidity_min_at = humidity_min_.at;
  r.outdoor_humidity_max_pct = Whole(humidity_max_.value);
  r.outdoor_humidity_max_at = humidity_max_.at;

  r.indoor_dew_point_c = 9;
  r.outdoor_dew_point_c = outdoor ? std::optional<int>(Whole(dew_point)) : std::nullopt;
  r.outdoor_dew_point_min_c = Whole(dew_min_.value);
  r.outdoor_dew_point_min_at = dew_min_.at;
  r.outdoor_dew_point_max_c = Whole(dew_max_.value);
  r.outdoor_dew_point_max_at = dew_max_.at;

  // Barometer: the trend over the last three hours, the forecast from level and trend.
  const double pressure = PressureMb(elapsed_s);
  const double three_hours_ago = PressureMb(std::max(0.0, elapsed_s - 3 * SecondsPerHour));
  // Before three hours have passed, the change since the start is scaled up: -3 mb after half an
  // hour counts as -18. The floor of 1 s avoids dividing by zero on a first call at 0.
  const double change = elapsed_s >= 3 * SecondsPerHour
                            ? pressure - three_hours_ago
                            : (pressure - PressureMb(0)) * 3 * SecondsPerHour / std::max(elapsed_s, 1.0);
  r.pressure_tenths_mb = Tenths(pressure);
  r.trend_code = change > 1 ? 1 : change < -1 ? 4 : 2;
  // Rain decides the forecast before pressure does. In a dry PressureFall run, code 8 comes once
  // the pressure drops below 1005, after about 72 minutes.
  if (rate > 0 || (pressure < 1005 && r.trend_code == 4)) {
    r.forecast_code = 8;
  } else if (pressure > 1018) {
    r.forecast_code = 1;
  } else {
    r.forecast_code = r.trend_code == 4 ? 2 : 4;
  }

  r.wind_tenths_mps = Tenths(wind_mps);
  r.gust_tenths_mps = Tenths(gust_mps);
  r.gust_direction_deg = static_cast<int>(direction_deg_);  // a gust comes from where the wind does
  r.wind_direction_deg = static_cast<int>(direction_deg_);
  r.wind_max_tenths_mps = Tenths(wind_max_.value);
  r.wind_max_direction_deg = wind_max_direction_deg_;
  r.wind_max_at = wind_max_.at;
  r.wind_chill_c = outdoor ? std::optional<int>(wind_chill) : std::nullopt;
  r.wind_chill_min_c = static_cast<int>(chill_min_.value);
  r.wind_chill_min_at = chill_min_.at;
  return r;
}

}  // namespace wm918sim

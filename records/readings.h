// The observation's readings, named once: each row says what a reading is called in the JSON and
// the archive, which member of ObservationRecord holds it, its unit and step, its labels, how Home
// Assistant classes it and whether the archive rolls it up. The JSON, MQTT, the archive and the web
// page walk this list; a new reading is its member in the record and one row here.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/units.h"
#include "records/records.h"

// A unit of the record: its symbol (the JSON's, the archive's and Home Assistant's), the Home
// Assistant device class of a sensor in it, and the unit the screen shows it in, which the web page
// shows too.
struct ReadingUnit {
  std::string_view symbol;
  std::string_view device_class;  // "": none
  std::string_view shown_symbol;
  UnitConversion to_shown;
};

inline constexpr ReadingUnit Celsius{"\u00b0C", "temperature", "\u00b0C", Unchanged};
inline constexpr ReadingUnit Percent{"%", "humidity", "%", Unchanged};
inline constexpr ReadingUnit Hectopascal{"hPa", "atmospheric_pressure", "mb", Unchanged};
inline constexpr ReadingUnit MetresPerSecond{"m/s", "wind_speed", "km/h", MpsToKmh};
// Home Assistant's class of a wind's direction since 2025.4 (statistics by the circular mean).
inline constexpr ReadingUnit DegreesFromNorth{"\u00b0", "wind_direction", "\u00b0", Unchanged};
inline constexpr ReadingUnit MmPerHour{"mm/h", "precipitation_intensity", "mm/h", Unchanged};
inline constexpr ReadingUnit Millimetres{"mm", "precipitation", "mm", Unchanged};
inline constexpr ReadingUnit Worded{"", "", "", Unchanged};

// Kept: the minimum, maximum, sum and count per minute, hour and day. The wind direction and the
// rain counter have roll-ups of their own (the mean direction, the rain of each bucket).
enum class Rollup : std::uint8_t { None, Kept };

// A station's code, the word the screen shows for it (Italian) and the same in English.
struct CodeWord {
  std::int32_t code;
  std::string_view word;
  std::string_view english;
};
// The forecast's and the pressure trend's words (the WM-918's codes): a code not listed has none
// (the screen keeps the last forecast, and shows no trend).
inline constexpr std::array<CodeWord, 4> ForecastWords{
    {{1, "Sereno", "Sunny"}, {2, "Nuvoloso", "Cloudy"}, {4, "Variabile", "Changeable"}, {8, "Pioggia", "Rain"}}};
inline constexpr std::array<CodeWord, 3> TrendWords{
    {{1, "in salita", "rising"}, {2, "stazionaria", "steady"}, {4, "in discesa", "falling"}}};
// The word of a code; "" for none.
constexpr std::string_view WordOf(std::span<const CodeWord> words, std::int32_t code) {
  for (const CodeWord& entry : words) {
    if (entry.code == code) return entry.word;
  }
  return {};
}

// A row: a reading (a number with its state), or a coded word (the station's code and the
// screen's word), which has no unit, class or roll-up.
struct ObservationReading {
  std::string_view name;  // the JSON key and the archive's column (NAME_code, NAME_word for a word)
  Reading ObservationRecord::*reading = nullptr;
  CodedWord ObservationRecord::*word = nullptr;
  ReadingUnit unit = Worded;
  std::uint8_t decimals = 0;  // the station's step; Home Assistant's display precision
  std::string_view english, italian;
  std::string_view state_class;  // Home Assistant's; "": none
  Rollup rollup = Rollup::None;
  // A minimum or maximum: the station's own time of it, under its name (the JSON key and the
  // archive's TEXT column); nullptr for none.
  StationTime ObservationRecord::*stamp = nullptr;
  std::string_view stamp_name;
  std::span<const CodeWord> words{};  // a coded word's: every word it can have
  // Added after the first releases: the JSON writes it after their fields, so that what they
  // wrote keeps its text.
  bool added = false;
};

constexpr ObservationReading Measured(std::string_view name, Reading ObservationRecord::*reading, ReadingUnit unit,
                                      std::uint8_t decimals, std::string_view english, std::string_view italian,
                                      std::string_view state_class, Rollup rollup) {
  ObservationReading row;
  row.name = name;
  row.reading = reading;
  row.unit = unit;
  row.decimals = decimals;
  row.english = english;
  row.italian = italian;
  row.state_class = state_class;
  row.rollup = rollup;
  return row;
}

constexpr ObservationReading Coded(std::string_view name, CodedWord ObservationRecord::*word,
                                   std::span<const CodeWord> words, std::string_view english,
                                   std::string_view italian) {
  ObservationReading row;
  row.name = name;
  row.word = word;
  row.words = words;
  row.english = english;
  row.italian = italian;
  return row;
}

constexpr ObservationReading Stamped(ObservationReading row, std::string_view stamp_name,
                                     StationTime ObservationRecord::*stamp) {
  row.stamp = stamp;
  row.stamp_name = stamp_name;
  return row;
}

constexpr ObservationReading Added(ObservationReading row) {
  row.added = true;
  return row;
}

inline constexpr std::string_view Measurement = "measurement";
inline constexpr std::string_view TotalIncreasing = "total_increasing";
inline constexpr std::string_view MeasurementAngle = "measurement_angle";

// In the order of the JSON's fields. The Italian labels take the screen's words where it has one.
inline constexpr auto ObservationReadings = std::to_array<ObservationReading>({
    Measured("indoor_temp_c", &ObservationRecord::indoor_temp_c, Celsius, 1, "Indoor temperature",
             "Temperatura interna", Measurement, Rollup::Kept),
    Measured("outdoor_temp_c", &ObservationRecord::outdoor_temp_c, Celsius, 1, "Outdoor temperature",
             "Temperatura esterna", Measurement, Rollup::Kept),
    Stamped(Measured("outdoor_temp_min_c", &ObservationRecord::outdoor_temp_min_c, Celsius, 1,
                     "Outdoor temperature minimum", "Temperatura esterna minima", Measurement, Rollup::None),
            "outdoor_temp_min_station_time", &ObservationRecord::outdoor_temp_min_station_time),
    Stamped(Measured("outdoor_temp_max_c", &ObservationRecord::outdoor_temp_max_c, Celsius, 1,
                     "Outdoor temperature maximum", "Temperatura esterna massima", Measurement, Rollup::None),
            "outdoor_temp_max_station_time", &ObservationRecord::outdoor_temp_max_station_time),
    Measured("indoor_humidity_pct", &ObservationRecord::indoor_humidity, Percent, 0, "Indoor humidity",
             "Umidit\u00e0 interna", Measurement, Rollup::Kept),
    Measured("outdoor_humidity_pct", &ObservationRecord::outdoor_humidity, Percent, 0, "Outdoor humidity",
             "Umidit\u00e0 esterna", Measurement, Rollup::Kept),
    Stamped(Measured("outdoor_humidity_min_pct", &ObservationRecord::outdoor_humidity_min, Percent, 0,
                     "Outdoor humidity minimum", "Umidit\u00e0 esterna minima", Measurement, Rollup::None),
            "outdoor_humidity_min_station_time", &ObservationRecord::outdoor_humidity_min_station_time),
    Stamped(Measured("outdoor_humidity_max_pct", &ObservationRecord::outdoor_humidity_max, Percent, 0,
                     "Outdoor humidity maximum", "Umidit\u00e0 esterna massima", Measurement, Rollup::None),
            "outdoor_humidity_max_station_time", &ObservationRecord::outdoor_humidity_max_station_time),
    Measured("indoor_dew_point_c", &ObservationRecord::indoor_dew_point_c, Celsius, 0, "Indoor dew point",
             "Punto di Rugiada interno", Measurement, Rollup::None),
    Measured("outdoor_dew_point_c", &ObservationRecord::outdoor_dew_point_c, Celsius, 0, "Outdoor dew point",
             "Punto di Rugiada esterno", Measurement, Rollup::Kept),
    Stamped(Measured("outdoor_dew_point_min_c", &ObservationRecord::outdoor_dew_point_min_c, Celsius, 0,
                     "Outdoor dew point minimum", "Punto di Rugiada esterno minimo", Measurement, Rollup::None),
            "outdoor_dew_point_min_station_time", &ObservationRecord::outdoor_dew_point_min_station_time),
    Stamped(Measured("outdoor_dew_point_max_c", &ObservationRecord::outdoor_dew_point_max_c, Celsius, 0,
                     "Outdoor dew point maximum", "Punto di Rugiada esterno massimo", Measurement, Rollup::None),
            "outdoor_dew_point_max_station_time", &ObservationRecord::outdoor_dew_point_max_station_time),
    Measured("pressure_hpa", &ObservationRecord::pressure_hpa, Hectopascal, 1, "Pressure", "Pressione", Measurement,
             Rollup::Kept),
    Coded("forecast", &ObservationRecord::forecast, ForecastWords, "Forecast", "Previsione"),
    Coded("trend", &ObservationRecord::trend, TrendWords, "Pressure trend", "Tendenza"),
    Measured("wind_speed_mps", &ObservationRecord::wind_speed_mps, MetresPerSecond, 1, "Wind speed", "Vento",
             Measurement, Rollup::Kept),
    Measured("gust_speed_mps", &ObservationRecord::gust_speed_mps, MetresPerSecond, 1, "Gust speed", "Raffiche",
             Measurement, Rollup::Kept),
    Measured("wind_direction_deg", &ObservationRecord::wind_direction_deg, DegreesFromNorth, 0, "Wind direction",
             "Direzione del vento", MeasurementAngle, Rollup::None),
    Stamped(Measured("wind_max_speed_mps", &ObservationRecord::wind_max_speed_mps, MetresPerSecond, 1,
                     "Wind speed maximum", "Vento massimo", Measurement, Rollup::None),
            "wind_max_station_time", &ObservationRecord::wind_max_station_time),
    Measured("wind_max_direction_deg", &ObservationRecord::wind_max_direction_deg, DegreesFromNorth, 0,
             "Wind direction at the maximum", "Direzione del vento massimo", MeasurementAngle, Rollup::None),
    Measured("wind_chill_c", &ObservationRecord::wind_chill_c, Celsius, 0, "Wind chill", "Raffreddamento Vento",
             Measurement, Rollup::Kept),
    Stamped(Measured("wind_chill_min_c", &ObservationRecord::wind_chill_min_c, Celsius, 0, "Wind chill minimum",
                     "Raffreddamento Vento minimo", Measurement, Rollup::None),
            "wind_chill_min_station_time", &ObservationRecord::wind_chill_min_station_time),
    Measured("rain_rate_mm_h", &ObservationRecord::rain_rate_mm_h, MmPerHour, 0, "Rain rate", "Intensit\u00e0 pioggia",
             Measurement, Rollup::Kept),
    Measured("rain_yesterday_mm", &ObservationRecord::rain_yesterday_mm, Millimetres, 0, "Rain yesterday",
             "Pioggia di ieri", Measurement, Rollup::None),
    Measured("rain_since_baseline_mm", &ObservationRecord::rain_since_baseline_mm, Millimetres, 0,
             "Rain since the baseline", "Pioggia dall'azzeramento", Measurement, Rollup::None),
    // A daily total: Home Assistant takes its fall at midnight for a new day.
    Added(Measured("rain_today_mm", &ObservationRecord::rain_today_mm, Millimetres, 0, "Rain today", "Pioggia di oggi",
                   TotalIncreasing, Rollup::None)),
    Measured("rain_total_mm", &ObservationRecord::rain_total_mm, Millimetres, 0, "Rain total", "Contatore pioggia",
             TotalIncreasing, Rollup::None),
});

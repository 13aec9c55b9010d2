// The records in which the weather leaves the program: what the system hands to whoever listens
// (the outputs), with no knowledge of who that is. Plain values, copied into each output's queue.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "common/text.h"
#include "records/host_health.h"
#include "records/station_health.h"

// Milliseconds since 1970-01-01 00:00 UTC.
using UtcMs = std::int64_t;

// A reading as the screen has it: a value, or one of the two states the station gives instead.
enum class ReadingState : std::uint8_t { Value, SensorMissing, OutOfRange };

// value is in units of 10^-decimals of the reading's unit (213 with decimals 1 is 21.3).
struct Reading {
  ReadingState state = ReadingState::SensorMissing;
  std::int32_t value = 0;
  std::uint8_t decimals = 0;
};

constexpr Reading ValueReading(std::int32_t value, std::uint8_t decimals = 0) {
  return Reading{ReadingState::Value, value, decimals};
}
constexpr Reading MissingReading(std::uint8_t decimals = 0) {
  return Reading{ReadingState::SensorMissing, 0, decimals};
}

// At start-up and whenever it changes. Texts in code page 437, as the program holds them.
struct IdentityRecord {
  bool has_callsign = false;  // false: the TNC dialogue sent no MYCALL
  Text callsign;              // upper case, as the dialogue learnt it
  Text header;                // the position header
  Text comment;
  Text version;
  UtcMs at_ms = 0;
};

// A station code with the word the screen shows for it (empty word: no known code).
struct CodedWord {
  std::int32_t code = 0;
  Text word;
};

// A time by the station's own clock, its local time: when it recorded a minimum or a maximum. The
// station keeps no year.
struct StationTime {
  std::uint8_t month = 0, day = 0, hour = 0, minute = 0;
};

// After each pass that published a complete set: every reading of the weather window, in its
// units at the station's resolution, and the station's own times of its minima and maxima.
// Temperatures °C (0.1); humidities % (1); dew points and wind chill °C (1); pressure hPa (0.1);
// wind m/s (0.1), direction degrees (1); rain rate mm/h (1); rain mm (1). The list of
// records/readings.h names each reading.
struct ObservationRecord {
  UtcMs at_ms = 0;
  Reading indoor_temp_c, outdoor_temp_c, outdoor_temp_min_c, outdoor_temp_max_c;
  Reading indoor_humidity, outdoor_humidity, outdoor_humidity_min, outdoor_humidity_max;
  Reading indoor_dew_point_c, outdoor_dew_point_c, outdoor_dew_point_min_c, outdoor_dew_point_max_c;
  Reading pressure_hpa;
  CodedWord forecast;  // the word is the one the screen keeps (the last known forecast)
  CodedWord trend;
  Reading wind_speed_mps, gust_speed_mps, wind_direction_deg;
  Reading wind_max_speed_mps, wind_max_direction_deg;
  Reading wind_chill_c, wind_chill_min_c;
  Reading rain_rate_mm_h;
  Reading rain_yesterday_mm, rain_since_baseline_mm, rain_total_mm;
  Reading rain_today_mm;  // since the PC's midnight, or the program's first set of the day
  std::int16_t rain_baseline_hour = 0, rain_baseline_minute = 0;  // the PC's clock at the baseline
  bool on_batteries = false;
  bool low_battery = false;
  StationTime outdoor_temp_min_station_time, outdoor_temp_max_station_time;
  StationTime outdoor_humidity_min_station_time, outdoor_humidity_max_station_time;
  StationTime outdoor_dew_point_min_station_time, outdoor_dew_point_max_station_time;
  StationTime wind_max_station_time, wind_chill_min_station_time;
};

// Each beacon: the exact line sent to the TNC, without its CR.
struct BeaconRecord {
  UtcMs at_ms = 0;
  Text line;
};

// Each minute tick, after the report was finished.
struct MinuteRecord {
  UtcMs at_ms = 0;
  std::int16_t rain_last_hour_hundredths_in = 0;  // as the history counts it
  std::int16_t rain_hour_span_min = 60;           // the minutes the hour's figure covers
  std::int16_t press_change_hour_mb = 0;
  std::int16_t press_change_mb = 0;        // over the configured window
  std::int16_t press_window_span_min = 0;  // the minutes that change covers
  std::uint8_t alert_state = 0;            // 0 none, 1..6 the alert cycle
  std::uint8_t beacon_minutes = 0;         // the interval now in force
  std::uint8_t minutes_since_beacon = 0;
  StationHealth station;  // since the start
};

// A link's state or a lasting notice. Texts in UTF-8, as the platform gives them.
enum class StatusKind : std::uint8_t { Link, Notice };
enum class StatusState : std::uint8_t { Connecting, Up, Down, Raised, Cleared };
struct StatusRecord {
  UtcMs at_ms = 0;
  StatusKind kind = StatusKind::Link;
  StatusState state = StatusState::Down;
  std::string subject;  // "COM2", or what the notice is about
  std::string detail;   // why a link is down; the notice's text
};

// A station whose latest complete set is older than this is not sending: it sends one every 10 s,
// and a group older than this no longer counts towards a set.
constexpr std::uint32_t StationSendingSeconds = 60;

// The station's health, as the system counts it and the host tells it: the figures the APRS
// telemetry sends and Home Assistant's diagnostics show. Each minute by the timer, whether the
// station sends or not; at once when the station starts or stops sending; after each telemetry
// report.
struct HealthRecord {
  UtcMs at_ms = 0;
  bool station_sending = false;        // a complete set within the last 60 s
  std::int32_t minutes_since_set = 0;  // since the last complete set, or the start before one
  std::uint64_t frames_good = 0;       // every group's, since the start
  std::uint64_t frames_bad = 0;        // with a bad checksum, since the start
  bool on_batteries = false;           // as the station's last wind group said
  bool low_battery = false;
  std::uint8_t beacon_minutes = 0;  // the interval in force
  UtcMs last_beacon_ms = 0;         // 0: none yet
  std::uint64_t beacons_lost = 0;   // lines for the air lost on the TNC's line or on a path
  HostHealth host;
  std::int16_t telemetry_sequence = -1;  // the last report's number in this run; -1: none
};

using Record = std::variant<IdentityRecord, ObservationRecord, BeaconRecord, MinuteRecord, StatusRecord, HealthRecord>;

// Who takes the records (nullptr: nobody). One taker; the host fans them out to its outputs.
using RecordTaker = void (*)(const Record& record);

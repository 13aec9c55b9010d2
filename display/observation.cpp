/*
 * Gathers the station's current values into one observation record and hands it on when records
 * are being taken. Small helpers turn each raw value into a reading that carries its decimals and
 * its state, so a missing sensor or an out-of-range rate is marked as such and not passed off as a
 * number.
 */
#include "display/observation.h"

#include "core/handoff.h"
#include "core/shared.h"
#include "display/weather.h"
#include "platform/dos/clock.h"
#include "station/groups.h"

namespace {

// The station gives magnitude and sign apart: 235 tenths with the negative flag becomes -235 with
// one decimal, that is -23.5.
Reading Tenths(const StationTemp& temp) { return ValueReading(temp.negative ? -temp.tenths : temp.tenths, 1); }

Reading Whole(int value) { return ValueReading(value); }

Reading Signed(int magnitude, bool negative) { return ValueReading(negative ? -magnitude : magnitude); }

// A missing reading keeps the decimals of the one it replaces.
Reading Unless(bool missing, Reading reading) { return missing ? MissingReading(reading.decimals) : reading; }

StationTime TimeOf(const StationStamp& stamp) {
  const auto field = [](int value) { return static_cast<std::uint8_t>(value); };  // digits of a byte: below 256
  // The braces fill StationTime by position, so the order month, day, hour, minute must follow its
  // declaration.
  return {field(stamp.month), field(stamp.day), field(stamp.hour), field(stamp.minute)};
}

// The screen pads its words to a column; the record carries the word alone.
Text Trimmed(Text word) {
  while (!word.Empty() && word.At(word.Length()) == ' ') Delete(word, word.Length(), 1);
  // Positions count from 1, so the loop looks at the last character; a word of blanks ends up
  // empty.
  return word;
}

}  // namespace

ObservationRecord CurrentObservation(UtcMs at_ms) {
  ObservationRecord o;
  o.at_ms = at_ms;
  o.indoor_temp_c = Tenths(IndoorTemp());
  // The missing mark covers the current reading alone; the minimum and maximum below are passed on
  // regardless.
  o.outdoor_temp_c = Unless(OutdoorTempMissing(), Tenths(OutdoorTemp()));
  o.outdoor_temp_min_c = Tenths(OutdoorTempMin());
  o.outdoor_temp_max_c = Tenths(OutdoorTempMax());
  o.indoor_humidity = Whole(IndoorHumidity());
  o.outdoor_humidity = Unless(OutdoorHumidityMissing(), Whole(OutdoorHumidity()));
  o.outdoor_humidity_min = Whole(OutdoorHumidityMin());
  o.outdoor_humidity_max = Whole(OutdoorHumidityMax());
  o.indoor_dew_point_c = Whole(IndoorDewPoint());
  o.outdoor_dew_point_c = Unless(OutdoorDewPointMissing(), Whole(OutdoorDewPoint()));
  o.outdoor_dew_point_min_c = Whole(OutdoorDewPointMin());
  o.outdoor_dew_point_max_c = Whole(OutdoorDewPointMax());
  // One decimal: 10132 stands for 1013.2 hPa.
  o.pressure_hpa = ValueReading(Pressure(), 1);
  o.forecast = CodedWord{ForecastCode(), ForecastText};
  o.trend = CodedWord{TrendCode(), Trimmed(TrendWord(TrendCode()))};
  o.wind_speed_mps = ValueReading(WindSpeed(), 1);
  o.gust_speed_mps = ValueReading(GustSpeed(), 1);
  o.wind_direction_deg = Whole(WindDirection());
  o.wind_max_speed_mps = ValueReading(WindMaxSpeed(), 1);
  o.wind_max_direction_deg = Whole(WindMaxDirection());
  o.wind_chill_c = Unless(WindChillMissing(), Signed(WindChill(), WindChillNegative()));
  o.wind_chill_min_c = Signed(WindChillMin(), WindChillMinNegative());
  // Out of range goes out as a state with the value 0, and RainRate is not read.
  o.rain_rate_mm_h = RainRateOutOfRange() ? Reading{ReadingState::OutOfRange, 0, 0} : Whole(RainRate);
  o.rain_yesterday_mm = Whole(RainYesterday());
  o.rain_since_baseline_mm = Whole(RainSinceReset);
  o.rain_total_mm = Whole(RainTotal());
  o.rain_today_mm = Whole(RainToday);
  o.rain_baseline_hour = RainBaseHour;
  o.rain_baseline_minute = RainBaseMinute;
  o.on_batteries = OnBatteries();
  o.low_battery = LowBattery();
  // These times come from the station's own stamps, which carry no year, while at_ms is the
  // caller's time.
  o.outdoor_temp_min_station_time = TimeOf(OutdoorTempMinStamp());
  o.outdoor_temp_max_station_time = TimeOf(OutdoorTempMaxStamp());
  o.outdoor_humidity_min_station_time = TimeOf(OutdoorHumidityMinStamp());
  o.outdoor_humidity_max_station_time = TimeOf(OutdoorHumidityMaxStamp());
  o.outdoor_dew_point_min_station_time = TimeOf(OutdoorDewPointMinStamp());
  o.outdoor_dew_point_max_station_time = TimeOf(OutdoorDewPointMaxStamp());
  o.wind_max_station_time = TimeOf(WindMaxStamp());
  o.wind_chill_min_station_time = TimeOf(WindChillMinStamp());
  return o;
}

void HandObservation() {
  // The test comes first so that neither the clock nor the station values are read when no record
  // is wanted.
  if (RecordsTaken()) HandRecord(CurrentObservation(UtcMilliseconds()));
}

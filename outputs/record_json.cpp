/*
 * Turns a record into one JSON object without raw line breaks, so that it fits on a single line.
 * RecordJson picks the Json overload for the type the record holds; that overload adds its fields
 * to a JsonObject, which keeps their order. Text is decoded to Unicode characters, from CP437 or
 * UTF-8, and escaped by one shared function, while numbers are formatted from integers without
 * floating point. Nothing is shared between calls.
 */
#include "outputs/record_json.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <type_traits>

#include "platform/host/terminal_cp437.h"
#include "records/names.h"
#include "records/readings.h"

namespace {

// Escapes one Unicode character for a JSON string: the quote, the backslash and every control.
void AppendJsonChar(std::string& out, char32_t c) {
  if (c == '"' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
    out += escaped;
  } else {
    AppendUtf8(out, c);
  }
}

// Decodes UTF-8; a byte that starts no valid sequence stands for itself as U+FFFD.
char32_t NextUtf8(std::string_view text, std::size_t& at) {
  // At least this byte is consumed on each call, which is what ends the loop in JsonUtf8. The
  // caller makes sure that at is inside the text.
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  int more = 0;
  // 0xC0 and 0xC1 are left out because they could only start an overlong form of an ASCII
  // character.
  if (lead >= 0xC2 && lead < 0xE0) {
    more = 1;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    more = 2;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    more = 3;
  } else {
    return U'\uFFFD';
  }
  // A sequence cut off by the end of the text costs only its lead byte; the bytes after it are
  // decoded on their own.
  if (at + static_cast<std::size_t>(more) > text.size()) return U'\uFFFD';
  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three more bytes.
  // For C3 A9 that leaves 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
  char32_t c = lead & (0x3F >> more);
  for (int i = 0; i < more; ++i) {
    const auto next = static_cast<unsigned char>(text[at]);
    // The offending byte is not consumed, so E2 41 gives U+FFFD and then a proper A.
    if ((next & 0xC0) != 0x80) return U'\uFFFD';
    c = (c << 6) | (next & 0x3F);
    ++at;
  }
  constexpr char32_t Shortest[] = {0, 0x80, 0x800, 0x10000};
  // Well-formed bytes can still be invalid: E0 80 80 decodes to 0, below the 0x800 that three
  // bytes must reach. Surrogates and values past the end of Unicode go the same way.
  if (c < Shortest[more] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return U'\uFFFD';
  return c;
}

// A plain text (no character to escape) as a JSON string. Built piece by piece: GCC 12 at -O3
// takes "\"" + text for an overlapping copy.
std::string Quoted(std::string_view plain) {
  std::string out;
  out.reserve(plain.size() + 2);
  out += '"';
  out += plain;
  out += '"';
  return out;
}

// Builds one object field by field, in the order they are added.
class JsonObject {
 public:
  // Puts type and time at the front of every object, so out_ is never empty once it is built.
  JsonObject(std::string_view type, UtcMs at_ms) {
    Raw("type", Quoted(type));
    Raw("time", Quoted(IsoUtc(at_ms)));
  }
  // The value must already be valid JSON and the name must need no escaping: both are copied as
  // they are.
  JsonObject& Raw(std::string_view name, const std::string& json) {
    out_ += out_.empty() ? "{\"" : ",\"";
    out_ += name;
    out_ += "\":";
    out_ += json;
    return *this;
  }
  JsonObject& Number(std::string_view name, long value) { return Raw(name, std::to_string(value)); }
  JsonObject& Bool(std::string_view name, bool value) { return Raw(name, value ? "true" : "false"); }
  // The reading, and its state where it is not a value, so that a null says why.
  JsonObject& Value(std::string_view name, const Reading& reading) {
    Raw(name, JsonReading(reading));
    // Collected apart from the fields, as an object left open until Close.
    if (reading.state != ReadingState::Value) {
      states_ += states_.empty() ? "{\"" : ",\"";
      states_ += name;
      states_ += "\":\"";
      states_ += ReadingStateName(reading.state);
      states_ += "\"";
    }
    return *this;
  }
  // Call it once, last: it adds the collected states as the final field, and a second call would
  // add them again. With every reading a value, there is no states field.
  std::string Close() {
    if (!states_.empty()) Raw("states", states_ + "}");
    return out_ + "}";
  }

 private:
  std::string out_;
  std::string states_;
};

std::string Json(const IdentityRecord& r) {
  return JsonObject("identity", r.at_ms)
      .Raw("callsign", r.has_callsign ? JsonCp437(r.callsign) : "null")
      .Raw("header", JsonCp437(r.header))
      .Raw("comment", JsonCp437(r.comment))
      .Raw("version", JsonCp437(r.version))
      .Close();
}

// The quotes are part of the result, as Raw expects finished JSON.
std::string Power(bool on_batteries) { return on_batteries ? "\"batteries\"" : "\"mains\""; }

std::string Coded(const CodedWord& coded) {
  return "{\"code\":" + std::to_string(coded.code) + ",\"word\":" + JsonCp437(coded.word) + "}";
}

std::string Json(const ObservationRecord& r) {
  JsonObject o("observation", r.at_ms);
  // Walks the table for one group at a time, so that rows marked added come at the end wherever
  // they stand in it. A row with a word is written as code and word; any other must have a
  // reading.
  const auto readings = [&](bool added) {
    for (const ObservationReading& row : ObservationReadings) {
      if (row.added != added) continue;
      if (row.word != nullptr) {
        o.Raw(row.name, Coded(r.*row.word));
      } else {
        o.Value(row.name, r.*row.reading);
      }
    }
  };
  readings(false);
  o.Raw("rain_baseline_time", Quoted(RainBaselineTime(r)))
      .Raw("power", Power(r.on_batteries))
      .Bool("low_battery", r.low_battery);
  // After the fields of the first releases, so that their lines keep their text.
  for (const ObservationReading& row : ObservationReadings) {
    if (row.stamp == nullptr) continue;
    // The field is written even without a time, as null, so the set of fields does not vary.
    const std::optional<std::string> stamp = StationTimeText(r.*row.stamp);
    o.Raw(row.stamp_name, stamp ? Quoted(*stamp) : "null");
  }
  readings(true);
  return o.Close();
}

std::string Json(const BeaconRecord& r) { return JsonObject("beacon", r.at_ms).Raw("line", JsonCp437(r.line)).Close(); }

std::string Json(const MinuteRecord& r) {
  JsonObject o("minute", r.at_ms);
  // The mb members go out under hpa names unconverted, because a millibar is a hectopascal.
  o.Number("rain_last_hour_hundredths_in", r.rain_last_hour_hundredths_in)
      .Number("rain_hour_span_min", r.rain_hour_span_min)
      .Number("pressure_change_hour_hpa", r.press_change_hour_mb)
      .Number("pressure_change_hpa", r.press_change_mb)
      .Number("pressure_window_span_min", r.press_window_span_min)
      .Number("alert_state", r.alert_state)
      .Number("beacon_minutes", r.beacon_minutes)
      .Number("minutes_since_beacon", r.minutes_since_beacon);
  // A figure without a value stays in the line as null, distinct from a measured 0.
  for (const HealthFigure& figure : HealthFigures(r.station)) {
    o.Raw(figure.name, figure.value ? std::to_string(*figure.value) : "null");
  }
  return o.Close();
}

std::string Json(const HealthRecord& r) {
  JsonObject o("health", r.at_ms);
  o.Bool("station_sending", r.station_sending)
      .Number("minutes_since_set", r.minutes_since_set)
      .Raw("frames_good", std::to_string(r.frames_good))
      .Raw("frames_bad", std::to_string(r.frames_bad))
      .Raw("power", Power(r.on_batteries))
      .Bool("low_battery", r.low_battery)
      .Number("beacon_minutes", r.beacon_minutes)
      .Raw("last_beacon_time", r.last_beacon_ms != 0 ? Quoted(IsoUtc(r.last_beacon_ms)) : "null")
      .Raw("beacons_lost", std::to_string(r.beacons_lost));
  // Built by hand because JsonObject would add a type and a time to each element. No paths gives
  // [].
  std::string paths = "[";
  for (std::size_t i = 0; i < r.host.path_count; ++i) {
    const BeaconPath& path = r.host.paths[i];
    if (i > 0) paths += ",";
    paths += "{\"kind\":";
    paths += Quoted(BeaconPathKindName(path.kind));
    paths += ",\"up\":";
    paths += path.up ? "true" : "false";
    paths += "}";
  }
  return o.Raw("paths", paths + "]")
      .Bool("archive_on", r.host.archive_on)
      .Bool("archive_writing", r.host.archive_writing)
      .Bool("output_problem", r.host.output_problem)
      .Raw("telemetry_sequence", r.telemetry_sequence >= 0 ? std::to_string(r.telemetry_sequence) : "null")
      .Close();
}

std::string Json(const StatusRecord& r) {
  return JsonObject("status", r.at_ms)
      .Raw("kind", Quoted(StatusKindName(r.kind)))
      .Raw("state", Quoted(StatusStateName(r.state)))
      .Raw("subject", JsonUtf8(r.subject))
      .Raw("detail", JsonUtf8(r.detail))
      .Close();
}

}  // namespace

std::string JsonCp437(const Text& text) {
  std::string out = "\"";
  // char may be signed; without the cast a code above 0x7F would turn negative before the lookup.
  for (const char c : text.View()) AppendJsonChar(out, Cp437ToUnicode(static_cast<std::uint8_t>(c)));
  return out + "\"";
}

std::string JsonUtf8(const std::string& text) {
  std::string out = "\"";
  // The step is missing on purpose: NextUtf8 moves at past what it has read.
  for (std::size_t at = 0; at < text.size();) AppendJsonChar(out, NextUtf8(text, at));
  return out + "\"";
}

// Places the decimal point by integer division, so the digits are exact and trailing zeros stay:
// 1000 with one decimal is 100.0.
std::string JsonReading(const Reading& reading) {
  if (reading.state != ReadingState::Value) return "null";
  const long magnitude = std::labs(static_cast<long>(reading.value));
  long scale = 1;
  for (int i = 0; i < reading.decimals; ++i) scale *= 10;
  std::string out;
  // Written by hand, since the whole part may be 0 and lose the sign: -5 with two decimals is
  // -0.05.
  if (reading.value < 0) out += '-';
  out += std::to_string(magnitude / scale);
  if (reading.decimals > 0) {
    const std::string fraction = std::to_string(magnitude % scale);
    out += '.';
    // Restores the zeros the remainder lost: 5 with two decimals needs one. The remainder is below
    // scale, so the count cannot go negative.
    out.append(reading.decimals - fraction.size(), '0');
    out += fraction;
  }
  return out;
}

std::string IsoUtc(UtcMs at_ms) {
  // Rounds down before 1970 too, so that millis stays within 0 to 999: -1 gives second -1 and 999
  // ms, that is 23:59:59.999 on the last day of 1969.
  const auto seconds = static_cast<time_t>(at_ms >= 0 ? at_ms / 1000 : (at_ms - 999) / 1000);
  const auto millis = static_cast<int>(at_ms - static_cast<UtcMs>(seconds) * 1000);
  tm broken{};
  // gmtime would share one static result between threads; this fills our own.
  gmtime_r(&seconds, &broken);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", broken.tm_year + 1900, broken.tm_mon + 1,
                broken.tm_mday, broken.tm_hour, broken.tm_min, broken.tm_sec, millis);
  return text;
}

std::string RecordJson(const Record& record) {
  // Each type a Record can hold needs a Json overload above.
  return std::visit([](const auto& r) { return Json(r); }, record);
}

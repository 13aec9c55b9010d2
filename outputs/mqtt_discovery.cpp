/*
 * Names the station's topics and builds the messages that describe its sensors to Home Assistant.
 * The callsign is first made a valid topic level; the station's topics are composed from that
 * level, and a lower-case node id derived from it names the configs. Each config is JSON text
 * assembled from one row of a constant table, pointing back at the shared state and availability
 * topics. Nothing is sent or remembered here: MqttOutput publishes what is returned.
 */
#include "outputs/mqtt_discovery.h"

#include <array>
#include <cctype>

#include "outputs/record_json.h"

namespace {

// MqttOutput's constructor spells the same word for the topics it holds before an identity record
// arrives.
constexpr const char* NoCall = "NOCALL";
constexpr const char* NodePrefix = "meteobcn_";

// A sensor: its field in the state JSON, and how Home Assistant is to show it. Empty class or
// state class: none; precision -1: none (a text).
struct Sensor {
  // Besides being the key in the state JSON, this ends the unique id and forms a level of the
  // config topic, so changing it makes Home Assistant see a different sensor.
  const char* field;
  const char* name;
  const char* device_class;
  const char* unit;
  const char* state_class;
  int precision;
};

// Units as the observation record has them, each one Home Assistant takes for its class. Wind
// direction has no class: the angle's class is too recent for most installations.
constexpr std::array<Sensor, 26> Sensors{{
    {"indoor_temp_c", "Indoor temperature", "temperature", "\u00b0C", "measurement", 1},
    {"outdoor_temp_c", "Outdoor temperature", "temperature", "\u00b0C", "measurement", 1},
    {"outdoor_temp_min_c", "Outdoor temperature minimum", "temperature", "\u00b0C", "measurement", 1},
    {"outdoor_temp_max_c", "Outdoor temperature maximum", "temperature", "\u00b0C", "measurement", 1},
    {"indoor_humidity_pct", "Indoor humidity", "humidity", "%", "measurement", 0},
    {"outdoor_humidity_pct", "Outdoor humidity", "humidity", "%", "measurement", 0},
    {"outdoor_humidity_min_pct", "Outdoor humidity minimum", "humidity", "%", "measurement", 0},
    {"outdoor_humidity_max_pct", "Outdoor humidity maximum", "humidity", "%", "measurement", 0},
    {"indoor_dew_point_c", "Indoor dew point", "temperature", "\u00b0C", "measurement", 0},
    {"outdoor_dew_point_c", "Outdoor dew point", "temperature", "\u00b0C", "measurement", 0},
    {"outdoor_dew_point_min_c", "Outdoor dew point minimum", "temperature", "\u00b0C", "measurement", 0},
    {"outdoor_dew_point_max_c", "Outdoor dew point maximum", "temperature", "\u00b0C", "measurement", 0},
    {"pressure_hpa", "Pressure", "atmospheric_pressure", "hPa", "measurement", 1},
    {"wind_speed_mps", "Wind speed", "wind_speed", "m/s", "measurement", 1},
    {"gust_speed_mps", "Gust speed", "wind_speed", "m/s", "measurement", 1},
    {"wind_direction_deg", "Wind direction", "", "\u00b0", "", 0},
    {"wind_max_speed_mps", "Wind speed maximum", "wind_speed", "m/s", "measurement", 1},
    {"wind_max_direction_deg", "Wind direction at the maximum", "", "\u00b0", "", 0},
    {"wind_chill_c", "Wind chill", "temperature", "\u00b0C", "measurement", 0},
    {"wind_chill_min_c", "Wind chill minimum", "temperature", "\u00b0C", "measurement", 0},
    {"rain_rate_mm_h", "Rain rate", "precipitation_intensity", "mm/h", "measurement", 0},
    {"rain_yesterday_mm", "Rain yesterday", "precipitation", "mm", "measurement", 0},
    {"rain_since_baseline_mm", "Rain since the baseline", "precipitation", "mm", "measurement", 0},
    {"rain_total_mm", "Rain total", "precipitation", "mm", "total_increasing", 0},
    {"forecast", "Forecast", "", "", "", -1},
    {"trend", "Pressure trend", "", "", "", -1},
}};

// A topic level and an id Home Assistant takes: letters, digits, _ and -.
std::string NodeId(const std::string& callsign) {
  std::string node = NodePrefix;
  for (const char c : callsign) {
    // The character functions are defined only for values an unsigned char can hold, hence the
    // casts. "AB.1-2" gives meteobcn_ab_1-2: letters lowered, the dot replaced, the hyphen kept.
    const bool kept = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
    node += kept ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : '_';
  }
  return node;
}

// The result is a complete JSON string with its own quotes, so callers add none around it.
std::string Quoted(const std::string& text) { return JsonUtf8(text); }

// The device argument is already a JSON object and goes in as it is, while the other texts pass
// through Quoted. For outdoor_temp_c the template is {{ value_json.outdoor_temp_c }}; for
// forecast, whose precision is -1, it is {{ value_json.forecast.word }}.
std::string Config(const Sensor& sensor, const StationTopics& topics, const std::string& node,
                   const std::string& device) {
  // The texts (forecast, trend) are coded words in the state; the sensor shows the word.
  const std::string path = sensor.precision < 0 ? std::string(sensor.field) + ".word" : sensor.field;
  std::string json = "{\"name\":" + Quoted(sensor.name) + ",\"unique_id\":" + Quoted(node + "_" + sensor.field) +
                     ",\"state_topic\":" + Quoted(topics.state) +
                     ",\"value_template\":" + Quoted("{{ value_json." + path + " }}");
  // Each optional member brings its own leading comma, so leaving one out keeps the JSON well
  // formed. Wind direction gets a unit but neither class; forecast gets none of the three.
  if (*sensor.device_class != '\0') json += ",\"device_class\":" + Quoted(sensor.device_class);
  if (*sensor.state_class != '\0') json += ",\"state_class\":" + Quoted(sensor.state_class);
  if (*sensor.unit != '\0') json += ",\"unit_of_measurement\":" + Quoted(sensor.unit);
  // Zero is a real precision and is written; only a negative one leaves the member out.
  if (sensor.precision >= 0) json += ",\"suggested_display_precision\":" + std::to_string(sensor.precision);
  // The two payload words must stay equal to those MqttOutput publishes on the availability topic,
  // or Home Assistant would not recognise them.
  json += ",\"availability_topic\":" + Quoted(topics.availability) +
          ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"" +
          ",\"expire_after\":" + std::to_string(ExpireAfterS) + ",\"device\":" + device + "}";
  return json;
}

}  // namespace

std::string TopicCallsign(const IdentityRecord& identity) {
  if (!identity.has_callsign || identity.callsign.Length() == 0) return NoCall;
  std::string level;
  for (const char c : identity.callsign.View()) {
    const auto byte = static_cast<unsigned char>(c);
    // The bounds leave out the space (0x20) and DEL (0x7F) as well as the control and non-ASCII
    // bytes. Each refused byte becomes one underscore, so "ab/1" gives "AB_1".
    const bool plain = byte > 0x20 && byte < 0x7F && c != '+' && c != '#' && c != '/';
    level += plain ? static_cast<char>(std::toupper(byte)) : '_';
  }
  return level;
}

StationTopics::StationTopics(const std::string& prefix, const std::string& callsign) {
  // The prefix comes without a slash at its end, which TopicPrefixProblem enforces, so no empty
  // level arises: "meteobcn" and "NOCALL" give meteobcn/NOCALL/state.
  const std::string base = prefix + "/" + callsign + "/";
  state = base + "state";
  beacon = base + "beacon";
  trend = base + "trend";
  availability = base + "availability";
  status = base + "status";
}

std::vector<DiscoveryConfig> DiscoveryConfigs(const std::string& discovery_prefix, const StationTopics& topics,
                                              const std::string& callsign, const std::string& version) {
  const std::string node = NodeId(callsign);
  // The same device object goes into each config; its shared identifier is what makes Home
  // Assistant group the sensors as one device.
  const std::string device = "{\"identifiers\":[" + Quoted(node) + "],\"name\":" + Quoted(callsign) +
                             ",\"model\":\"WM-918\",\"sw_version\":" + Quoted(version) + "}";
  std::vector<DiscoveryConfig> configs;
  configs.reserve(Sensors.size());
  for (const Sensor& sensor : Sensors) {
    // The topic depends on the discovery prefix, the callsign and the field, not on the version.
    // MqttOutput::ClearRetained relies on this: it calls this function again to find the topics to
    // empty.
    configs.push_back(
        {discovery_prefix + "/sensor/" + node + "/" + sensor.field + "/config", Config(sensor, topics, node, device)});
  }
  return configs;
}

#include "outputs/mqtt_discovery.h"

#include <cctype>

#include "outputs/record_json.h"
#include "records/readings.h"

namespace {

constexpr const char* NoCall = "NOCALL";
constexpr const char* NodePrefix = "meteobcn_";

// A topic level and an id Home Assistant takes: letters, digits, _ and -.
std::string NodeId(const std::string& callsign) {
  std::string node = NodePrefix;
  for (const char c : callsign) {
    const bool kept = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
    node += kept ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : '_';
  }
  return node;
}

std::string Quoted(const std::string& text) { return JsonUtf8(text); }

// A reading's sensor: its value in the state JSON, with its class, unit and precision; a coded
// word's sensor shows the word, as a text.
std::string Config(const ObservationReading& row, const StationTopics& topics, const std::string& node,
                   const std::string& device) {
  const bool text = row.word != nullptr;
  const std::string field(row.name);
  std::string json = "{\"name\":" + Quoted(std::string(row.english)) + ",\"unique_id\":" + Quoted(node + "_" + field) +
                     ",\"state_topic\":" + Quoted(topics.state) +
                     ",\"value_template\":" + Quoted("{{ value_json." + field + (text ? ".word" : "") + " }}");
  if (!row.unit.device_class.empty()) json += ",\"device_class\":" + Quoted(std::string(row.unit.device_class));
  if (!row.state_class.empty()) json += ",\"state_class\":" + Quoted(std::string(row.state_class));
  if (!row.unit.symbol.empty()) json += ",\"unit_of_measurement\":" + Quoted(std::string(row.unit.symbol));
  if (!text) json += ",\"suggested_display_precision\":" + std::to_string(row.decimals);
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
    const bool plain = byte > 0x20 && byte < 0x7F && c != '+' && c != '#' && c != '/';
    level += plain ? static_cast<char>(std::toupper(byte)) : '_';
  }
  return level;
}

StationTopics::StationTopics(const std::string& prefix, const std::string& callsign) {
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
  const std::string device = "{\"identifiers\":[" + Quoted(node) + "],\"name\":" + Quoted(callsign) +
                             ",\"model\":\"WM-918\",\"sw_version\":" + Quoted(version) + "}";
  std::vector<DiscoveryConfig> configs;
  configs.reserve(ObservationReadings.size());
  for (const ObservationReading& row : ObservationReadings) {
    configs.push_back({discovery_prefix + "/sensor/" + node + "/" + std::string(row.name) + "/config",
                       Config(row, topics, node, device)});
  }
  return configs;
}

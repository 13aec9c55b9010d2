/*
 * Builds the station's MQTT topics and the JSON configs that make Home Assistant create its
 * entities; it returns them as values and sends nothing itself. DiscoveryConfigs gives the
 * entities that are the same for every station, PathConfigs those that follow the beacon paths of
 * a health record. Both gather what the configs of one call share in an Entities, fill an
 * EntityConfig for each entity, and let Entities::Config close it and pair it with its topic. The
 * object name goes into both the topic and the unique id, so a config built again for the same
 * callsign lands on the same topic and replaces the earlier one.
 */
#include "outputs/mqtt_discovery.h"

#include <array>
#include <cctype>
#include <string_view>

#include "outputs/record_json.h"
#include "records/readings.h"

namespace {

constexpr const char* NoCall = "NOCALL";
// Starts the node, and through it the topics, the unique ids and the device's identifier: with
// another value Home Assistant would see a new device, and the configs retained under the old node
// would stay at the broker.
constexpr const char* NodePrefix = "meteobcn_";
constexpr const char* Manufacturer = "Oregon Scientific";
constexpr const char* Model = "WM-918";
constexpr const char* Program = "meteobcn";

// A topic level and an id Home Assistant takes: letters, digits, _ and -.
std::string NodeId(const std::string& callsign) {
  // NOCALL gives meteobcn_nocall. The casts to unsigned char are needed because isalnum and
  // tolower are undefined for a negative char.
  std::string node = NodePrefix;
  for (const char c : callsign) {
    const bool kept = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
    node += kept ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : '_';
  }
  return node;
}

// Callers add no quotes of their own, so what comes back has to be a complete JSON string, its
// quotes included.
std::string Quoted(std::string_view text) { return JsonUtf8(std::string(text)); }

// One entity's config, its members in the order they are added.
class EntityConfig {
 public:
  EntityConfig(std::string_view name, const std::string& unique_id, const std::string& state_topic,
               const std::string& value_template) {
    Text("name", name).Text("unique_id", unique_id).Text("state_topic", state_topic);
    Text("value_template", value_template);
  }
  EntityConfig& Text(std::string_view key, std::string_view value) { return Raw(key, Quoted(value)); }
  // The value goes in as it stands, so it must already be valid JSON: a number, an object, a list,
  // or a text that has been through Quoted. An empty json_ marks the first member, which opens the
  // brace; later ones begin with a comma. The key is not escaped.
  EntityConfig& Raw(std::string_view key, const std::string& json) {
    json_ += json_.empty() ? "{\"" : ",\"";
    json_ += key;
    json_ += "\":";
    json_ += json;
    return *this;
  }
  // The station's availability: unavailable while it is silent and when the program has ended.
  EntityConfig& StationAvailability(const StationTopics& topics) {
    // The two words must stay those that MqttOutput publishes on this topic and leaves as its
    // will, or Home Assistant would not recognise the change.
    return Text("availability_topic", topics.availability)
        .Text("payload_available", "online")
        .Text("payload_not_available", "offline");
  }
  EntityConfig& Diagnostic() { return Text("entity_category", "diagnostic"); }
  // Unavailable without a new message for ExpireAfterS; the device and the origin.
  std::string Close(const std::string& device, const std::string& origin) {
    // These members are appended to json_ itself, so an entity is closed once, after its other
    // members; a second call would repeat them.
    Raw("expire_after", std::to_string(ExpireAfterS)).Raw("device", device).Raw("origin", origin);
    return json_ + "}";
  }

 private:
  std::string json_;
};

// What the configs of one call have in common. device and origin are finished JSON objects, put
// unchanged into each config, which is how Home Assistant joins the entities into one device.
struct Entities {
  std::string prefix;
  std::string node;
  std::string device;
  std::string origin;

  DiscoveryConfig Config(std::string_view component, std::string_view object, EntityConfig& entity) const {
    return {Topic(component, object), entity.Close(device, origin)};
  }
  // With the prefix homeassistant, low_battery of the station NOCALL gets
  // homeassistant/binary_sensor/meteobcn_nocall/low_battery/config.
  std::string Topic(std::string_view component, std::string_view object) const {
    return prefix + "/" + std::string(component) + "/" + node + "/" + std::string(object) + "/config";
  }
  std::string UniqueId(std::string_view object) const { return node + "_" + std::string(object); }
};

Entities EntitiesOf(const std::string& discovery_prefix, const DiscoveryDevice& device) {
  Entities entities;
  entities.prefix = discovery_prefix;
  entities.node = NodeId(device.callsign);
  // The node is the device's identifier and the callsign its visible name. Without a web page the
  // configuration_url member is left out altogether, not sent empty.
  entities.device = "{\"identifiers\":[" + Quoted(entities.node) + "],\"name\":" + Quoted(device.callsign) +
                    ",\"manufacturer\":" + Quoted(Manufacturer) + ",\"model\":" + Quoted(Model) +
                    ",\"sw_version\":" + Quoted(device.version) +
                    (device.web_url.empty() ? "" : ",\"configuration_url\":" + Quoted(device.web_url)) + "}";
  entities.origin = "{\"name\":" + Quoted(Program) + ",\"sw_version\":" + Quoted(device.version) + "}";
  return entities;
}

std::string Options(std::span<const CodeWord> words) {
  std::string options = "[";
  // The opening bracket alone has size 1, so the first word gets no comma before it; no words at
  // all give [].
  for (const CodeWord& entry : words) options += (options.size() > 1 ? "," : "") + Quoted(entry.word);
  return options + "]";
}

// A reading's sensor: its value in the state JSON, with its class, unit and precision; a coded
// word's sensor shows the word, one of its options.
DiscoveryConfig ReadingConfig(const ObservationReading& row, const StationTopics& topics, const Entities& entities) {
  // A row with a word is a coded reading, whose value in the state JSON is an object: a field
  // named x is read as value_json.x.word, a plain one as value_json.x. Home Assistant's enum class
  // takes a list of options and allows neither a unit nor a state class, so the two kinds share
  // none of the members below.
  const bool word = row.word != nullptr;
  const std::string field(row.name);
  EntityConfig entity(row.english, entities.UniqueId(field), topics.state,
                      "{{ value_json." + field + (word ? ".word" : "") + " }}");
  if (word) {
    entity.Text("device_class", "enum").Raw("options", Options(row.words));
  } else {
    if (!row.unit.device_class.empty()) entity.Text("device_class", row.unit.device_class);
    if (!row.state_class.empty()) entity.Text("state_class", row.state_class);
    if (!row.unit.symbol.empty()) entity.Text("unit_of_measurement", row.unit.symbol);
    entity.Raw("suggested_display_precision", std::to_string(row.decimals));
  }
  entity.StationAvailability(topics);
  return entities.Config("sensor", field, entity);
}

// ON and OFF are what an MQTT binary sensor of Home Assistant expects by default, so the configs
// need not name them. The condition value_json.low_battery becomes {{ 'ON' if
// value_json.low_battery else 'OFF' }}.
std::string OnWhen(const std::string& condition) { return "{{ 'ON' if " + condition + " else 'OFF' }}"; }

// The station's own entities. Home Assistant's battery class is on for a low battery, power while
// the mains feed the station. The health's come each minute, also while the station is silent:
// diagnostics that turn off, not unavailable, when it stops sending.
struct StationEntity {
  std::string_view component;
  std::string_view object;
  std::string_view name;
  std::string_view condition;  // a binary sensor's: on when it holds
  std::string_view field;      // a sensor's: its value in the JSON
  std::string_view device_class;
  std::string_view state_class;  // "": none
  bool of_health;                // on the health topic, else the state's
};
// Each row fills either condition or field and leaves the other empty; StationConfig takes an
// empty condition to mean a plain sensor that shows its field.
constexpr StationEntity StationEntities[] = {
    {"binary_sensor", "low_battery", "Low battery", "value_json.low_battery", "", "battery", "", false},
    {"binary_sensor", "mains_power", "Mains power", "value_json.power == 'mains'", "", "power", "", false},
    {"binary_sensor", "station_link", "Station link", "value_json.station_sending", "", "connectivity", "", true},
    {"sensor", "frames_bad", "Frames with a bad checksum", "", "frames_bad", "", TotalIncreasing, true},
    {"sensor", "beacons_lost", "Beacons lost", "", "beacons_lost", "", TotalIncreasing, true},
    {"sensor", "last_beacon", "Last beacon", "", "last_beacon_time", "timestamp", "", true},
};

DiscoveryConfig StationConfig(const StationEntity& station, const StationTopics& topics, const Entities& entities) {
  const std::string value_template = station.condition.empty() ? "{{ value_json." + std::string(station.field) + " }}"
                                                               : OnWhen(std::string(station.condition));
  EntityConfig entity(station.name, entities.UniqueId(station.object), station.of_health ? topics.health : topics.state,
                      value_template);
  if (!station.device_class.empty()) entity.Text("device_class", station.device_class);
  if (!station.state_class.empty()) entity.Text("state_class", station.state_class);
  // An entity of the health topic gets no availability topic, so the station's silence does not
  // hide it; expire_after still does when the health messages themselves stop.
  if (station.of_health) {
    entity.Diagnostic();
  } else {
    entity.StationAvailability(topics);
  }
  return entities.Config(station.component, station.object, entity);
}

// A path's entity: its kind's name, and its place among the paths of that kind after the first.
struct PathEntity {
  std::string object;
  std::string name;
};
// place counts from 1, and the first path of a kind has no number: place 1 gives tnc_link, place 2
// gives tnc_link_2 and "TNC link 2". A kind other than Tnc is named as APRS-IS.
PathEntity PathEntityOf(BeaconPathKind kind, std::size_t place) {
  const bool tnc = kind == BeaconPathKind::Tnc;
  PathEntity path{tnc ? "tnc_link" : "aprs_is_link", tnc ? "TNC link" : "APRS-IS link"};
  if (place > 1) {
    path.object += "_" + std::to_string(place);
    path.name += " " + std::to_string(place);
  }
  return path;
}

}  // namespace

std::string TopicCallsign(const IdentityRecord& identity) {
  // A callsign that is there but empty counts as none, so the topic cannot get an empty level.
  if (!identity.has_callsign || identity.callsign.Length() == 0) return NoCall;
  std::string level;
  for (const char c : identity.callsign.View()) {
    const auto byte = static_cast<unsigned char>(c);
    // The range leaves out the blank, the control characters, DEL and every byte from 0x80 up. For
    // example, ab/1 becomes AB_1 and stays one level.
    const bool plain = byte > 0x20 && byte < 0x7F && c != '+' && c != '#' && c != '/';
    level += plain ? static_cast<char>(std::toupper(byte)) : '_';
  }
  return level;
}

// The callsign is joined as given and has to be one that TopicCallsign made. The prefix meteobcn
// with NOCALL gives meteobcn/NOCALL/state and so on.
StationTopics::StationTopics(const std::string& prefix, const std::string& callsign) {
  const std::string base = prefix + "/" + callsign + "/";
  state = base + "state";
  beacon = base + "beacon";
  trend = base + "trend";
  availability = base + "availability";
  status = base + "status";
  health = base + "health";
}

std::vector<DiscoveryConfig> DiscoveryConfigs(const std::string& discovery_prefix, const StationTopics& topics,
                                              const DiscoveryDevice& device) {
  const Entities entities = EntitiesOf(discovery_prefix, device);
  std::vector<DiscoveryConfig> configs;
  configs.reserve(ObservationReadings.size() + std::size(StationEntities));
  for (const ObservationReading& row : ObservationReadings) configs.push_back(ReadingConfig(row, topics, entities));
  for (const StationEntity& station : StationEntities) configs.push_back(StationConfig(station, topics, entities));
  return configs;
}

std::vector<DiscoveryConfig> PathConfigs(const std::string& discovery_prefix, const StationTopics& topics,
                                         const DiscoveryDevice& device, const HostHealth& host) {
  const Entities entities = EntitiesOf(discovery_prefix, device);
  std::vector<DiscoveryConfig> configs;
  // Paths counted so far for each kind, indexed by the kind's numeric value, so the values must
  // stay below 2; another kind needs a larger array and a place in the loop at the end.
  std::array<std::size_t, 2> places{};
  for (std::size_t i = 0; i < host.path_count; ++i) {
    const BeaconPathKind kind = host.paths[i].kind;
    const PathEntity path = PathEntityOf(kind, ++places[static_cast<std::size_t>(kind)]);
    // The name uses the place within the kind, the template the index in the whole list. With the
    // paths TNC, APRS-IS, TNC, the third is tnc_link_2 and reads value_json.paths[2].up. The
    // configs therefore have to be sent again when the order of the kinds changes, not just their
    // number.
    EntityConfig entity(path.name, entities.UniqueId(path.object), topics.health,
                        OnWhen("value_json.paths[" + std::to_string(i) + "].up"));
    entity.Text("device_class", "connectivity").Diagnostic();
    configs.push_back(entities.Config("binary_sensor", path.object, entity));
  }
  // The places after the last one used get an empty payload, up to BeaconPathsKept for each kind.
  // A host with no paths yields removals alone, which MqttOutput::ClearRetained relies on.
  for (const BeaconPathKind kind : {BeaconPathKind::Tnc, BeaconPathKind::AprsIs}) {
    for (std::size_t place = places[static_cast<std::size_t>(kind)] + 1; place <= BeaconPathsKept; ++place) {
      configs.push_back({entities.Topic("binary_sensor", PathEntityOf(kind, place).object), ""});
    }
  }
  return configs;
}

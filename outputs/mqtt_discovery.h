// The station's topics, and Home Assistant's discovery: one retained config per entity, each
// reading the station's state or health JSON (outputs/record_json.h) through its template. The
// entities are one device, the station; each config names the program as its origin.
#pragma once

#include <string>
#include <vector>

#include "records/records.h"

// The callsign as a topic level: upper case, with MQTT's + # / (and anything but printable ASCII)
// made _; NOCALL when the TNC set-up learnt none.
std::string TopicCallsign(const IdentityRecord& identity);

struct StationTopics {
  explicit StationTopics(const std::string& prefix, const std::string& callsign);
  std::string state, beacon, trend, availability, status, health;
};

// Seconds without a new state after which Home Assistant shows a sensor as unavailable.
constexpr int ExpireAfterS = 120;

// What the device block tells of the station.
struct DiscoveryDevice {
  std::string callsign;  // as a topic level
  std::string version;   // the program's
  std::string web_url;   // the web page's address ("": none)
};

struct DiscoveryConfig {
  std::string topic;    // PREFIX/COMPONENT/NODE/OBJECT/config
  std::string payload;  // the JSON config; "" removes the entity
};
// Every entity's config for the station but its beacon paths': first a sensor for each reading of
// the list, in its order; then the battery and power of the station, its link, and the diagnostics.
std::vector<DiscoveryConfig> DiscoveryConfigs(const std::string& discovery_prefix, const StationTopics& topics,
                                              const DiscoveryDevice& device);
// A connectivity sensor for each beacon path of the health record, named by its kind and its
// place among the paths of that kind ("APRS-IS link", "TNC link 2"), and an empty config for each
// other that a run with more paths could have made, so that it goes.
std::vector<DiscoveryConfig> PathConfigs(const std::string& discovery_prefix, const StationTopics& topics,
                                         const DiscoveryDevice& device, const HostHealth& host);

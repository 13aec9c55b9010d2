// The station's topics, and Home Assistant's discovery: one retained config per sensor, each
// reading the station's state JSON (outputs/record_json.h) through its template.
#pragma once

#include <string>
#include <vector>

#include "records/records.h"

// The callsign as a topic level: upper case, with MQTT's + # / (and anything but printable ASCII)
// made _; NOCALL when the TNC set-up learnt none.
std::string TopicCallsign(const IdentityRecord& identity);

struct StationTopics {
  explicit StationTopics(const std::string& prefix, const std::string& callsign);
  std::string state, beacon, trend, availability, status;
};

// Seconds without a new state after which Home Assistant shows a sensor as unavailable.
constexpr int ExpireAfterS = 120;

struct DiscoveryConfig {
  std::string topic;    // PREFIX/sensor/NODE/OBJECT/config
  std::string payload;  // the JSON config
};
// Every sensor's config for the station, named by its callsign (as a topic level).
std::vector<DiscoveryConfig> DiscoveryConfigs(const std::string& discovery_prefix, const StationTopics& topics,
                                              const std::string& callsign, const std::string& version);

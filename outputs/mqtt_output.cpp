/*
 * Turns the program's records into MQTT messages and sends them when the connection can take them.
 * A record goes to its Take, which queues a stream message or marks a retained one as due; Service
 * then lets the connection work, acts on its events and ends in Flush, which sends what waits.
 * Tick runs the same Service without a record and notices when the station falls silent. The
 * connection does no work before the first identity record, because the topics and the will need
 * the callsign. A due flag is cleared, and a queued message removed, once Publish has accepted it,
 * so a refused one is tried again later.
 */
#include "outputs/mqtt_output.h"

#include <utility>

#include "outputs/mosquitto_library.h"
#include "outputs/record_json.h"
#include "platform/host/terminal_cp437.h"

namespace {

constexpr const char* Online = "online";
constexpr const char* Offline = "offline";

// The records' text is in code page 437, one byte to a character, while MQTT text and JSON are
// UTF-8. The cast keeps bytes from 0x80 up from turning negative.
std::string Utf8(const Text& text) {
  std::string out;
  for (const char c : text.View()) AppendUtf8(out, Cp437ToUnicode(static_cast<std::uint8_t>(c)));
  return out;
}

std::string MessagesCount(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " message" : " messages");
}

// Compares the text alone and looks up no name. It decides just whether StartSession warns of an
// unencrypted password.
bool Loopback(const std::string& host) { return host == "localhost" || host == "::1" || host.starts_with("127."); }

}  // namespace

// settings_ is declared before the other two members and so is built first; they must read it and
// not the parameter, which has been moved from. NOCALL holds the topics' place until the first
// identity record.
MqttOutput::MqttOutput(MqttSettings settings, const MosquittoLibrary* library)
    : settings_(std::move(settings)), connection_(settings_, library), topics_(settings_.prefix, "NOCALL") {}

std::string MqttOutput::Name() const { return "MQTT " + MqttAddressText(settings_.address); }

void MqttOutput::Write(const Record& record, OutputReports& reports) {
  // The record is taken before Service runs, so that with the connection up it can go out in this
  // same call.
  std::visit([this](const auto& r) { Take(r); }, record);
  // A new session (the start, a new callsign) is given a moment to come up before the records
  // that follow; other records do not wait, or a broker that never answers would cost each one.
  const bool beginning = std::holds_alternative<IdentityRecord>(record);
  Service(reports, beginning ? ConnectSettleMs : std::chrono::milliseconds(0));
}

void MqttOutput::Tick(OutputReports& reports) {
  // Testing station_online_ first makes the offline message due once for each silence, not at
  // every tick.
  if (station_online_ && Clock::now() - last_set_ >= settings_.station_silence) {
    station_online_ = false;
    availability_due_ = true;
  }
  Service(reports, ConnectSettleMs);
}

void MqttOutput::Close(OutputReports& reports) {
  // Taken before the wait below, so that both steps share the 300 ms: up to 150 ms for a connect
  // to be answered, the rest for the goodbye.
  const auto deadline = Clock::now() + CloseMs;
  // A connect still in progress may yet be answered, and what is held sent.
  Service(reports, CloseMs / 2);
  if (connection_.Up()) {
    // A goodbye makes the broker discard the will, so offline has to be published here, before
    // End.
    station_online_ = false;
    availability_due_ = true;
    Flush();
    connection_.End(deadline);
  }
  const std::uint64_t unsent = dropped_ + pending_.size();
  if (unsent > 0) reports.Notice(Name() + ": " + MessagesCount(unsent) + " never sent");
}

void MqttOutput::Take(const IdentityRecord& identity) {
  const std::string callsign = TopicCallsign(identity);
  // Stored before the return below, so a new version under the same callsign is used the next time
  // the configs are built.
  version_ = Utf8(identity.version);
  if (identified_ && callsign == callsign_) return;
  // The old callsign's retained messages would show a second station that never comes back.
  if (identified_ && connection_.Up()) ClearRetained();
  identified_ = true;
  // ClearRetained works on topics_, so the old callsign's topics must stay in place until it has
  // run. Begin comes last because the will needs the new availability topic.
  callsign_ = callsign;
  topics_ = StationTopics(settings_.prefix, callsign_);
  connection_.Begin({topics_.availability, Offline});
}

void MqttOutput::Take(const ObservationRecord& observation) {
  // Restarts the silence that Tick measures. Flush sends a due availability before the queue, so
  // after a silence online goes out ahead of the state.
  last_set_ = Clock::now();
  if (!station_online_) {
    station_online_ = true;
    availability_due_ = true;
  }
  Send(topics_.state, RecordJson(observation));
}

void MqttOutput::Take(const BeaconRecord& beacon) { Send(topics_.beacon, Utf8(beacon.line)); }

void MqttOutput::Take(const MinuteRecord& minute) { Send(topics_.trend, RecordJson(minute)); }

void MqttOutput::Take(const StatusRecord& status) {
  if (status_.Take(status)) status_due_ = true;
}

namespace {

// Compares the number, kinds and order of the paths, which is all that PathConfigs depends on. A
// link that goes up or down changes the health message but makes no config due.
bool SamePathKinds(const HostHealth& a, const HostHealth& b) {
  if (a.path_count != b.path_count) return false;
  for (std::size_t i = 0; i < a.path_count; ++i) {
    if (a.paths[i].kind != b.paths[i].kind) return false;
  }
  return true;
}

}  // namespace

// The latest health alone matters: it is retained, and one that waits is replaced.
void MqttOutput::Take(const HealthRecord& health) {
  health_ = RecordJson(health);
  health_due_ = true;
  if (!paths_ || !SamePathKinds(*paths_, health.host)) {
    paths_ = health.host;
    paths_due_ = Discovering();
  }
}

void MqttOutput::Service(OutputReports& reports, std::chrono::milliseconds settle) {
  // Until a callsign is known there is no will to begin a session with; stream records written
  // meanwhile wait in pending_.
  if (!identified_) return;
  const MqttEvents events = connection_.Service(settle);
  if (events.failure) {
    // Told once for each new reason, not at every attempt.
    if (!failing_ || *events.failure != last_failure_) {
      reports.Problem(Name() + ": " + *events.failure + "; trying again in " + std::to_string(events.retry_in.count()) +
                      " s, then less often (every 60 s at most); the beacon goes on");
    }
    failing_ = true;
    last_failure_ = *events.failure;
  }
  // Handled before the Flush at the end, so that what the new session marks as due starts to go
  // out in the same call.
  if (events.connected) StartSession(reports);
  for (const MqttMessage& message : events.received) {
    // Home Assistant started again: it is told of the sensors again, as it expects.
    if (Discovering() && message.topic == settings_.discovery + "/status" && message.payload == Online) {
      discovery_due_ = true;
      paths_due_ = paths_.has_value();
    }
  }
  Flush();
}

void MqttOutput::StartSession(OutputReports& reports) {
  std::string told = Name() + ": connected";
  if (dropped_ > 0) told += "; " + MessagesCount(dropped_) + " dropped while the broker was away";
  dropped_ = 0;
  // After a told failure the news ends that problem; the very first connection is a notice that
  // also names the topics. A later session without a failure, such as after a new callsign, is not
  // announced.
  if (failing_) {
    reports.ProblemOver(told);
  } else if (!ever_up_) {
    told += "; topics under " + settings_.prefix + "/" + callsign_ + "/";
    if (Discovering()) told += ", Home Assistant's discovery under " + settings_.discovery + "/";
    if (!settings_.address.tls && !settings_.password.empty() && !Loopback(settings_.address.host)) {
      told += " (the password crosses the network unencrypted; mqtts:// protects it)";
    }
    reports.Notice(told);
  }
  failing_ = false;
  ever_up_ = true;
  last_failure_.clear();
  if (Discovering()) connection_.Subscribe(settings_.discovery + "/status");
  // All the retained messages become due again, as the broker may have lost them while the
  // connection was down. Paths and health are left out until a health record has given them
  // content.
  discovery_due_ = Discovering();
  paths_due_ = Discovering() && paths_.has_value();
  availability_due_ = true;
  status_due_ = true;
  health_due_ = !health_.empty();
}

void MqttOutput::Flush() {
  // The retained messages go first, the configs at their head, and the streams last. If Publish
  // refuses one config, the whole list is sent again next time; the repeated ones just replace
  // themselves at the broker.
  if (!connection_.Up() || connection_.Backlogged()) return;
  if (discovery_due_) {
    for (const DiscoveryConfig& config : DiscoveryConfigs(settings_.discovery, topics_, Device())) {
      if (!connection_.Publish(config.topic, config.payload, true)) return;
    }
    discovery_due_ = false;
  }
  if (paths_due_ && paths_) {
    for (const DiscoveryConfig& config : PathConfigs(settings_.discovery, topics_, Device(), *paths_)) {
      if (!connection_.Publish(config.topic, config.payload, true)) return;
    }
    paths_due_ = false;
  }
  if (availability_due_) {
    if (!connection_.Publish(topics_.availability, AvailabilityText(), true)) return;
    availability_due_ = false;
  }
  if (status_due_) {
    if (!connection_.Publish(topics_.status, status_.Json(), true)) return;
    status_due_ = false;
  }
  if (health_due_) {
    if (!connection_.Publish(topics_.health, health_, true)) return;
    health_due_ = false;
  }
  // Oldest first, and not retained. The backlog is looked at again before each message, so a slow
  // broker leaves the rest here, where the limit of Send holds.
  while (!pending_.empty() && !connection_.Backlogged()) {
    if (!connection_.Publish(pending_.front().topic, pending_.front().payload, false)) return;
    pending_.pop_front();
  }
}

void MqttOutput::Send(const std::string& topic, std::string payload) {
  // With 64 messages held, the next one pushes out the oldest, so the newest 64 are what the
  // broker gets when it is back.
  if (pending_.size() >= PendingMessages) {
    pending_.pop_front();
    ++dropped_;
  }
  pending_.push_back({topic, std::move(payload)});
}

void MqttOutput::ClearRetained() {
  // An empty retained message removes the one kept on its topic.
  if (Discovering()) {
    for (const DiscoveryConfig& config : DiscoveryConfigs(settings_.discovery, topics_, Device())) {
      connection_.Publish(config.topic, "", true);
    }
    // A host without paths makes PathConfigs list every possible place, so this reaches the path
    // entities whatever paths were announced. State, beacon and trend need no clearing, since they
    // are published without being retained.
    for (const DiscoveryConfig& config : PathConfigs(settings_.discovery, topics_, Device(), HostHealth{})) {
      connection_.Publish(config.topic, "", true);
    }
  }
  connection_.Publish(topics_.availability, "", true);
  connection_.Publish(topics_.status, "", true);
  connection_.Publish(topics_.health, "", true);
}

std::string MqttOutputProblem(const std::string& value) {
  std::string problem = MqttSettingProblem(value);
  // The library is loaded only for a value that passed the check; here just its problem text
  // matters, not what the call returns.
  if (problem.empty()) Mosquitto(problem);
  return problem;
}

std::unique_ptr<Output> MakeMqttOutput(const std::string& value) {
  // Expects a value that MqttOutputProblem found good, because an address that cannot be parsed
  // would quietly become a default one.
  return std::make_unique<MqttOutput>(MqttSettingsFromEnvironment(value));
}

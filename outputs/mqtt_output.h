// The MQTT output: the records published to a broker for Home Assistant and other subscribers,
// under PREFIX/CALLSIGN/: state (each complete set as JSON, a missing sensor as null), beacon (each
// line as sent), trend (each minute tick as JSON), availability (online/offline, retained, offline
// as the last will and while the station is silent), status (links and lasting notices,
// retained) and health (the latest health record, retained); with Home Assistant's discovery
// configs, retained, sent again at each new session.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "outputs/mqtt_connection.h"
#include "outputs/mqtt_discovery.h"
#include "outputs/mqtt_settings.h"
#include "outputs/output.h"
#include "outputs/status_board.h"

class MqttOutput final : public Output {
 public:
  // Messages held while the broker is away or slow; beyond, the oldest are dropped and counted.
  static constexpr std::size_t PendingMessages = 64;
  static constexpr std::chrono::milliseconds TickMs{500};
  // What a connect in progress is given at each tick to have its answer.
  static constexpr std::chrono::milliseconds ConnectSettleMs{200};
  // At the end, for the offline message and the goodbye (the runner allows 500 ms in all).
  static constexpr std::chrono::milliseconds CloseMs{300};

  // library: as MqttConnection takes it.
  explicit MqttOutput(MqttSettings settings, const MosquittoLibrary* library = nullptr);

  std::string Name() const override;
  void Write(const Record& record, OutputReports& reports) override;
  std::optional<std::chrono::milliseconds> TickEvery() const override { return TickMs; }
  void Tick(OutputReports& reports) override;
  void Close(OutputReports& reports) override;

 private:
  using Clock = std::chrono::steady_clock;

  void Take(const IdentityRecord& identity);
  void Take(const ObservationRecord& observation);
  void Take(const BeaconRecord& beacon);
  void Take(const MinuteRecord& minute);
  void Take(const StatusRecord& status);
  void Take(const HealthRecord& health);
  DiscoveryDevice Device() const { return {callsign_, version_, settings_.web_url}; }

  // The connection's work (a connect in progress given up to settle), its events told, then what
  // waits is sent.
  void Service(OutputReports& reports, std::chrono::milliseconds settle);
  void StartSession(OutputReports& reports);
  void Flush();
  // A message of a stream (state, beacon, trend), held until Flush can send it.
  void Send(const std::string& topic, std::string payload);
  void ClearRetained();
  std::string AvailabilityText() const { return station_online_ ? "online" : "offline"; }
  bool Discovering() const { return !settings_.discovery.empty(); }

  MqttSettings settings_;
  MqttConnection connection_;
  bool identified_ = false;  // the first identity record starts the sessions
  std::string callsign_;
  std::string version_;
  StationTopics topics_;
  bool station_online_ = false;
  Clock::time_point last_set_{};
  StatusBoard status_;
  // Retained messages owed to the broker, sent once it can take them.
  bool discovery_due_ = false;
  bool availability_due_ = false;
  bool status_due_ = false;
  std::string health_;  // the latest health record's JSON, owed while health_due_
  bool health_due_ = false;
  // The beacon paths' kinds as the latest health record listed them, and whether their configs
  // are owed; none before the first health record.
  std::optional<HostHealth> paths_;
  bool paths_due_ = false;
  std::deque<MqttMessage> pending_;
  std::uint64_t dropped_ = 0;  // since last told
  bool failing_ = false;
  bool ever_up_ = false;
  std::string last_failure_;
};

// What stops the output METEOBCN_MQTT asks for: a bad value, or the MQTT library that cannot be
// loaded (it is loaded here, only when the output is asked for); empty when it can start.
std::string MqttOutputProblem(const std::string& value);
// The output METEOBCN_MQTT asks for, with the settings of the environment that go with it.
std::unique_ptr<Output> MakeMqttOutput(const std::string& value);

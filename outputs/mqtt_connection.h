// One connection to an MQTT broker through libmosquitto, with no thread of its own: its owner's
// thread drives it (Service), and it connects again after a failure with a pause that doubles from
// 1 s up to 60 s.
//
//   waiting --pause over--> connecting --CONNACK accepted--> up
//   connecting --refused, socket error, no answer in answer_wait--> waiting (pause doubled)
//   up --connection lost--> waiting (pause 1 s)
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outputs/mqtt_settings.h"

struct mosquitto;
struct mosquitto_message;
struct MosquittoLibrary;

struct MqttMessage {
  std::string topic;
  std::string payload;
};

// What one Service saw happen.
struct MqttEvents {
  bool connected = false;              // up now: the owner publishes what a new session needs
  std::optional<std::string> failure;  // an attempt failed or the connection was lost: why
  std::chrono::seconds retry_in{0};    // with a failure: the pause before the next attempt
  std::vector<MqttMessage> received;   // on the topics subscribed to
};

class MqttConnection {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds FirstPause{1};
  static constexpr std::chrono::seconds LongestPause{60};

  // library: the functions it calls, the program's libmosquitto (Mosquitto) when nullptr.
  explicit MqttConnection(const MqttSettings& settings, const MosquittoLibrary* library = nullptr);
  ~MqttConnection();
  MqttConnection(const MqttConnection&) = delete;
  MqttConnection& operator=(const MqttConnection&) = delete;

  // The will of the next session (a retained message the broker publishes when it loses the
  // connection without a goodbye); a session that is up is ended, and a new one starts at once.
  void Begin(const MqttMessage& will);
  // The network work that can be done now, and a connect when one is due; a connect in progress
  // is given up to settle to have its answer.
  MqttEvents Service(std::chrono::milliseconds settle = std::chrono::milliseconds(0));
  bool Up() const { return state_ == State::Up; }
  // Written data still waits for the socket (a slow broker).
  bool Backlogged() const;
  std::chrono::seconds Pause() const { return pause_; }

  // Only while up; false when the library would not take it.
  bool Publish(const std::string& topic, const std::string& payload, bool retained);
  bool Subscribe(const std::string& topic);
  // A goodbye to the broker (no will), with what is still written sent within the deadline.
  void End(Clock::time_point deadline);

 private:
  enum class State { Idle, Waiting, Connecting, Up };
  struct Deleter {
    const MosquittoLibrary* library = nullptr;
    void operator()(mosquitto* handle) const;
  };

  static void OnConnect(mosquitto* handle, void* self, int code);
  static void OnDisconnect(mosquitto* handle, void* self, int code);
  static void OnMessage(mosquitto* handle, void* self, const mosquitto_message* message);
  // The library's errors while it connects: which check of the TLS session failed.
  static void OnLog(mosquitto* handle, void* self, int level, const char* text);

  // A new client with the settings' login and TLS, and the will of the session.
  void SetUpHandle();
  void Attempt(MqttEvents& events);
  void Fail(MqttEvents& events, std::string why);
  void Loop(MqttEvents& events, std::chrono::milliseconds wait);
  // Why the library gave up with code (errno: as it left it), in this connection's own words
  // where the library's are vague.
  std::string Why(int code, int error_number) const;

  MqttSettings settings_;
  std::string setup_problem_;  // the library missing, or the TLS or login set-up it refused
  const MosquittoLibrary* library_ = nullptr;
  std::unique_ptr<mosquitto, Deleter> handle_;
  std::optional<MqttMessage> will_;
  bool attempted_ = false;  // the client has made an attempt
  State state_ = State::Idle;
  Clock::time_point next_attempt_{};
  Clock::time_point attempt_started_{};
  std::chrono::seconds pause_ = FirstPause;
  // Set by the library's callbacks inside Loop.
  std::optional<int> connack_;
  std::optional<int> lost_;  // the library's code for a connection it ended
  int lost_errno_ = 0;       // and errno then
  std::string tls_failure_;  // what failed in this attempt's TLS session, as the library said it
  std::vector<MqttMessage> received_;
};

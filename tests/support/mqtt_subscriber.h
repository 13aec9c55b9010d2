// A subscriber for the MQTT tests: a libmosquitto client on a thread of its own that keeps every
// message it gets on its topic filter (subscribed again after the broker comes back).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/time_scale.h"

struct mosquitto;
struct mosquitto_message;

struct ReceivedMessage {
  std::string topic;
  std::string payload;
  bool retained = false;
};

struct SubscriberLogin {
  std::string user;  // empty: none
  std::string password;
  std::filesystem::path ca_file;  // set: TLS to "localhost", checked against this CA
};

class MqttSubscriber {
 public:
  static inline const std::chrono::seconds Patience = Scaled(std::chrono::seconds(15));

  MqttSubscriber(std::uint16_t port, const SubscriberLogin& login = {}, std::string filter = "#");
  ~MqttSubscriber();
  MqttSubscriber(const MqttSubscriber&) = delete;
  MqttSubscriber& operator=(const MqttSubscriber&) = delete;

  // Whether it is subscribed, waiting up to Patience.
  bool Subscribed();
  // The first message so far, or to come within Patience, that matches.
  std::optional<ReceivedMessage> WaitFor(const std::function<bool(const ReceivedMessage&)>& match);
  std::optional<ReceivedMessage> WaitFor(const std::string& topic, const std::string& payload);
  // The messages matching, once at least count of them came (up to Patience); fewer after that.
  std::vector<ReceivedMessage> WaitForCount(const std::function<bool(const ReceivedMessage&)>& match,
                                            std::size_t count);
  std::vector<ReceivedMessage> Messages();
  // Forgets what came so far.
  void Clear();

 private:
  static void OnConnect(mosquitto* handle, void* self, int code);
  static void OnSubscribe(mosquitto* handle, void* self, int id, int count, const int* granted);
  static void OnMessage(mosquitto* handle, void* self, const mosquitto_message* message);

  std::string filter_;
  mosquitto* handle_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool subscribed_ = false;
  std::vector<ReceivedMessage> messages_;
};

/*
 * Runs a libmosquitto client on the library's own network thread and hands what arrives to the
 * test's thread. A successful connection sends the subscribe request, the broker's acknowledgement
 * sets subscribed_, and incoming messages are appended to messages_. The two threads share those
 * members under mutex_, and the callbacks signal changed_ so that waiting calls look again. A test
 * that publishes should wait for Subscribed() first, or a message that is not retained can pass
 * before the subscription exists.
 */
#include "tests/support/mqtt_subscriber.h"

#include <mosquitto.h>

#include <algorithm>
#include <iterator>
#include <utility>

MqttSubscriber::MqttSubscriber(std::uint16_t port, const SubscriberLogin& login, std::string filter)
    : filter_(std::move(filter)) {
  mosquitto_lib_init();
  handle_ = mosquitto_new(nullptr, true, this);
  if (handle_ == nullptr) return;
  mosquitto_connect_callback_set(handle_, OnConnect);
  mosquitto_subscribe_callback_set(handle_, OnSubscribe);
  mosquitto_message_callback_set(handle_, OnMessage);
  // Login and TLS have to be set before the connection starts, because the handshake uses them.
  if (!login.user.empty()) mosquitto_username_pw_set(handle_, login.user.c_str(), login.password.c_str());
  const bool tls = !login.ca_file.empty();
  if (tls) mosquitto_tls_set(handle_, login.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
  // A fixed delay of 1 s without back-off, so several attempts fit into one Patience.
  mosquitto_reconnect_delay_set(handle_, 1, 1, false);
  // connect_async: a broker not up yet is tried again by the loop's thread.
  mosquitto_connect_async(handle_, tls ? "localhost" : "127.0.0.1", port, 30);
  mosquitto_loop_start(handle_);
}

MqttSubscriber::~MqttSubscriber() {
  if (handle_ == nullptr) return;
  mosquitto_disconnect(handle_);
  // The thread must be gone before the handle and the members are, since its callbacks use both.
  mosquitto_loop_stop(handle_, true);
  mosquitto_destroy(handle_);
}

void MqttSubscriber::OnConnect(mosquitto* handle, void* self, int code) {
  // Subscribing here covers reconnections too: the client asks for a clean session, so the broker
  // keeps no subscription for it.
  if (code == 0) mosquitto_subscribe(handle, nullptr, static_cast<MqttSubscriber*>(self)->filter_.c_str(), 1);
}

void MqttSubscriber::OnSubscribe(mosquitto*, void* self, int, int, const int*) {
  auto& subscriber = *static_cast<MqttSubscriber*>(self);
  {
    std::lock_guard lock(subscriber.mutex_);
    subscriber.subscribed_ = true;
  }
  subscriber.changed_.notify_all();
}

void MqttSubscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto& subscriber = *static_cast<MqttSubscriber*>(self);
  // The library frees the message after the callback, so everything is copied. An empty payload
  // can come as a null pointer, from which no std::string may be built.
  const char* payload = static_cast<const char*>(message->payload);
  ReceivedMessage received{
      message->topic, payload == nullptr ? "" : std::string(payload, static_cast<std::size_t>(message->payloadlen)),
      message->retain};
  {
    std::lock_guard lock(subscriber.mutex_);
    subscriber.messages_.push_back(std::move(received));
  }
  subscriber.changed_.notify_all();
}

bool MqttSubscriber::Subscribed() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, Patience, [this] { return subscribed_; });
}

std::optional<ReceivedMessage> MqttSubscriber::WaitFor(const std::function<bool(const ReceivedMessage&)>& match) {
  std::unique_lock lock(mutex_);
  std::optional<ReceivedMessage> found;
  changed_.wait_for(lock, Patience, [&] {
    // Each wake-up searches from the oldest message, so one that came before the call counts too.
    // match runs with mutex_ held and must not call back into this subscriber.
    const auto it = std::find_if(messages_.begin(), messages_.end(), match);
    if (it != messages_.end()) found = *it;
    return found.has_value();
  });
  return found;
}

std::optional<ReceivedMessage> MqttSubscriber::WaitFor(const std::string& topic, const std::string& payload) {
  return WaitFor([&](const ReceivedMessage& m) { return m.topic == topic && m.payload == payload; });
}

std::vector<ReceivedMessage> MqttSubscriber::WaitForCount(const std::function<bool(const ReceivedMessage&)>& match,
                                                          std::size_t count) {
  std::unique_lock lock(mutex_);
  std::vector<ReceivedMessage> found;
  changed_.wait_for(lock, Patience, [&] {
    // The whole list is scanned again at each wake-up; without clearing, earlier matches would be
    // counted twice.
    found.clear();
    std::copy_if(messages_.begin(), messages_.end(), std::back_inserter(found), match);
    return found.size() >= count;
  });
  return found;
}

std::vector<ReceivedMessage> MqttSubscriber::Messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

void MqttSubscriber::Clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

/*
 * Keeps one MQTT client connected, driven by repeated calls of Service and without a thread of its
 * own. Begin sets the will and makes an attempt due; Service starts it, runs the library's network
 * loop and returns what happened as events. The library's callbacks run inside those loop calls
 * and only leave notes in connack_, lost_, tls_failure_ and received_, which Loop and Service then
 * act on. Each failure passes through Fail, which sets the time of the next attempt. End says
 * goodbye and leaves the state idle until the next Begin.
 */
#include "outputs/mqtt_connection.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "outputs/mosquitto_library.h"

namespace {

constexpr int ReceivedKept = 16;  // messages kept between two Service calls; more are dropped
constexpr std::chrono::milliseconds SettleStep{10};

// The library's own texts end in a full stop, which the notice goes on after.
std::string WithoutFullStop(std::string text) {
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// MOSQ_ERR_ERRNO only says that the reason is in errno. A caller that does other work in between
// passes the number it saved, since errno may have changed by then.
std::string LibraryError(const MosquittoLibrary& library, int code, int error_number = errno) {
  return code == MOSQ_ERR_ERRNO ? std::string(std::strerror(error_number)) : WithoutFullStop(library.strerror(code));
}

bool UsesSystemStore(const MqttSettings& settings) { return settings.address.tls && settings.ca_file.empty(); }

// CONNACK's codes of MQTT 3.1.1: 4 bad user name or password, 5 not authorised.
bool LoginRefused(int code) { return code == 4 || code == 5; }

}  // namespace

void MqttConnection::Deleter::operator()(mosquitto* handle) const { library->destroy(handle); }

MqttConnection::MqttConnection(const MqttSettings& settings, const MosquittoLibrary* library)
    : settings_(settings),
      library_(library != nullptr ? library : Mosquitto(setup_problem_)),
      handle_(nullptr, Deleter{library_}) {
  if (library_ != nullptr) SetUpHandle();
}

void MqttConnection::SetUpHandle() {
  setup_problem_.clear();
  // A null id lets the library make one up. The clean session means the broker keeps no
  // subscriptions from one connection to the next, so they are made again after each connect.
  handle_.reset(library_->new_client(nullptr, true, this));
  if (!handle_) {
    setup_problem_ = "the MQTT library cannot start: " + LibraryError(*library_, MOSQ_ERR_ERRNO);
    return;
  }
  library_->connect_callback_set(handle_.get(), OnConnect);
  library_->disconnect_callback_set(handle_.get(), OnDisconnect);
  library_->message_callback_set(handle_.get(), OnMessage);
  library_->log_callback_set(handle_.get(), OnLog);
  const MqttAddress& address = settings_.address;
  if (!address.user.empty()) {
    const char* password = settings_.password.empty() ? nullptr : settings_.password.c_str();
    const int code = library_->username_pw_set(handle_.get(), address.user.c_str(), password);
    if (code != MOSQ_ERR_SUCCESS) setup_problem_ = "the login cannot be set: " + LibraryError(*library_, code);
  }
  if (address.tls) {
    // The library checks the broker's certificate and that it names the host.
    const int code = settings_.ca_file.empty() ? library_->int_option(handle_.get(), MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                                               : library_->tls_set(handle_.get(), settings_.ca_file.c_str(), nullptr,
                                                                   nullptr, nullptr, nullptr);
    if (code != MOSQ_ERR_SUCCESS) setup_problem_ = "TLS cannot be set up: " + LibraryError(*library_, code);
  }
  // A new client knows nothing of the will set on the one before, so it is given again here,
  // before the connect that carries it.
  if (will_) {
    library_->will_set(handle_.get(), will_->topic.c_str(), static_cast<int>(will_->payload.size()),
                       will_->payload.data(), 1, true);
  }
}

MqttConnection::~MqttConnection() = default;

void MqttConnection::OnConnect(mosquitto* /*handle*/, void* self, int code) {
  static_cast<MqttConnection*>(self)->connack_ = code;
}

void MqttConnection::OnDisconnect(mosquitto* /*handle*/, void* self, int code) {
  // Code 0 is the answer to our own disconnect, which is no loss.
  if (code == 0) return;
  auto& connection = *static_cast<MqttConnection*>(self);
  connection.lost_ = code;
  connection.lost_errno_ = errno;
}

void MqttConnection::OnLog(mosquitto* handle, void* self, int level, const char* text) {
  auto& connection = *static_cast<MqttConnection*>(self);
  // The first error of an attempt says most: what follows it is its consequences.
  if (level != MOSQ_LOG_ERR || text == nullptr || !connection.tls_failure_.empty()) return;
  const std::string line = text;
  if (line.find("host name verification failed") != std::string::npos) {
    connection.tls_failure_ = "TLS: the broker's certificate is not for " + connection.settings_.address.host;
    return;
  }
  // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed", while the TLS
  // session still is there to ask which check failed.
  if (line.rfind("OpenSSL Error", 0) != 0) return;
  const MosquittoLibrary& library = *connection.library_;
  const void* session = library.ssl_get(handle);
  // 0 stands for no verdict as well as for a passed check; the library's own text is then used.
  const long result = session != nullptr && library.verify_result != nullptr ? library.verify_result(session) : 0;
  if (result != 0) {
    connection.tls_failure_ =
        std::string("TLS: the broker's certificate was refused: ") + library.verify_result_text(result);
  } else {
    // What follows the last colon is kept: the line above gives "TLS: certificate verify failed".
    connection.tls_failure_ = "TLS: " + line.substr(line.rfind(':') + 1);
  }
}

// A TLS failure noted during the attempt goes first, since the code that ends the attempt says
// less about the cause.
std::string MqttConnection::Why(int code, int error_number) const {
  if (!tls_failure_.empty()) return tls_failure_;
  if (code == MOSQ_ERR_KEEPALIVE) {
    return "the broker answered no ping within the keep-alive of " + std::to_string(settings_.keep_alive.count()) +
           " s";
  }
  return LibraryError(*library_, code, error_number);
}

void MqttConnection::OnMessage(mosquitto* /*handle*/, void* self, const mosquitto_message* message) {
  auto& connection = *static_cast<MqttConnection*>(self);
  if (connection.received_.size() >= ReceivedKept || message->topic == nullptr) return;
  const char* payload = static_cast<const char*>(message->payload);
  // Topic and payload are copied, because the library frees the message after the callback. A
  // message without a payload becomes an empty string.
  connection.received_.push_back(
      {message->topic,
       payload == nullptr ? std::string() : std::string(payload, static_cast<std::size_t>(message->payloadlen))});
}

void MqttConnection::Begin(const MqttMessage& will) {
  if (!handle_) return;
  // The will travels in the connect packet, so a new one takes effect only with a new connection.
  if (state_ == State::Up || state_ == State::Connecting) library_->disconnect(handle_.get());
  will_ = will;
  library_->will_set(handle_.get(), will.topic.c_str(), static_cast<int>(will.payload.size()), will.payload.data(), 1,
                     true);
  state_ = State::Waiting;
  // Due at once: the next Service makes the attempt. The pause reached by earlier failures stays
  // as it is.
  next_attempt_ = Clock::now();
}

void MqttConnection::Fail(MqttEvents& events, std::string why) {
  events.failure = std::move(why);
  // The pause is told and used before it is doubled: after a pause of 5 s, say, the next failure
  // waits 10 s, up to LongestPause. Only an accepted connection sets it back to FirstPause.
  events.retry_in = pause_;
  state_ = State::Waiting;
  next_attempt_ = Clock::now() + pause_;
  pause_ = std::min(pause_ * 2, LongestPause);
}

void MqttConnection::Attempt(MqttEvents& events) {
  // With the system's store the library keeps the TLS context of an attempt and refuses the next
  // one ("Invalid function arguments provided"): each attempt after the first gets a new client.
  if (UsesSystemStore(settings_) && attempted_) SetUpHandle();
  attempted_ = true;
  // A client that could not be set up is treated like a failed connect, so it is reported and
  // tried again after the pause.
  if (!setup_problem_.empty()) {
    Fail(events, setup_problem_);
    return;
  }
  // Notes of the connection before would otherwise be taken for the outcome of this attempt.
  connack_.reset();
  lost_.reset();
  tls_failure_.clear();
  attempt_started_ = Clock::now();
  const int code = library_->connect_async(handle_.get(), settings_.address.host.c_str(), settings_.address.port,
                                           static_cast<int>(settings_.keep_alive.count()));
  if (code != MOSQ_ERR_SUCCESS) {
    Fail(events, "cannot connect: " + Why(code, errno));
    return;
  }
  state_ = State::Connecting;
}

void MqttConnection::Loop(MqttEvents& events, std::chrono::milliseconds wait) {
  const int code = library_->loop(handle_.get(), static_cast<int>(wait.count()), 1);
  // Saved at once, before another call can change errno.
  const int error_number = errno;
  // The answer is looked at before the loop's code: a broker that refuses also closes the
  // connection, and the refusal is the better reason.
  if (connack_) {
    const int answer = *connack_;
    connack_.reset();
    if (answer == 0) {
      state_ = State::Up;
      pause_ = FirstPause;
      events.connected = true;
      return;
    }
    Fail(events, std::string(LoginRefused(answer) ? "the broker refused the login: " : "the broker refused: ") +
                     WithoutFullStop(library_->connack_string(answer)));
    return;
  }
  // lost_ may also come from Publish, so a connection found broken while sending is reported by
  // the next Service.
  if (code == MOSQ_ERR_SUCCESS && !lost_) return;
  // The loop's own error goes before the noted one, and each is explained with the errno saved
  // beside it.
  const int ended = code != MOSQ_ERR_SUCCESS ? code : *lost_;
  const std::string why = code != MOSQ_ERR_SUCCESS      ? Why(code, error_number)
                          : ended == MOSQ_ERR_CONN_LOST ? "the broker closed the connection"
                                                        : Why(ended, lost_errno_);
  lost_.reset();
  if (state_ == State::Up) {
    Fail(events, "connection lost: " + why);
  } else {
    Fail(events, "cannot connect: " + why);
  }
}

// settle is how long the call may wait for a connection being made. With 50 ms it loops in steps
// of up to 10 ms until the broker answers, the attempt fails or the time is over; with 0 it makes
// one pass without waiting. A connection that is up is never waited on.
MqttEvents MqttConnection::Service(std::chrono::milliseconds settle) {
  MqttEvents events;
  if (state_ == State::Waiting && Clock::now() >= next_attempt_) Attempt(events);
  if (state_ == State::Connecting) {
    const auto until = Clock::now() + settle;
    do {
      Loop(events, settle.count() > 0 ? SettleStep : std::chrono::milliseconds(0));
    } while (state_ == State::Connecting && Clock::now() < until);
    // Counted from the start of the attempt, over as many Service calls as it takes.
    if (state_ == State::Connecting && Clock::now() - attempt_started_ >= settings_.answer_wait) {
      Fail(events, "no answer within " + std::to_string(settings_.answer_wait.count()) + " s");
    }
  } else if (state_ == State::Up) {
    Loop(events, std::chrono::milliseconds(0));
  }
  // Hands the messages over and leaves the list empty, which makes room for the next ReceivedKept.
  events.received = std::exchange(received_, {});
  return events;
}

bool MqttConnection::Backlogged() const { return handle_ && library_->want_write(handle_.get()); }

// True means that the library took the message, not that the broker has it. Retained messages go
// with QoS 1, others with QoS 0.
bool MqttConnection::Publish(const std::string& topic, const std::string& payload, bool retained) {
  if (state_ != State::Up) return false;
  const int code = library_->publish(handle_.get(), nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), retained ? 1 : 0, retained);
  // Only these codes mean a broken connection. Other errors concern the one message and leave the
  // connection up.
  if (code == MOSQ_ERR_NO_CONN || code == MOSQ_ERR_CONN_LOST || code == MOSQ_ERR_ERRNO) {
    lost_ = code;
    lost_errno_ = errno;
  }
  return code == MOSQ_ERR_SUCCESS;
}

bool MqttConnection::Subscribe(const std::string& topic) {
  return state_ == State::Up && library_->subscribe(handle_.get(), nullptr, topic.c_str(), 0) == MOSQ_ERR_SUCCESS;
}

void MqttConnection::End(Clock::time_point deadline) {
  if (state_ != State::Up) return;
  // Service does nothing for an idle connection, so no new attempt follows the goodbye.
  state_ = State::Idle;
  if (library_->disconnect(handle_.get()) != MOSQ_ERR_SUCCESS) return;
  // Until the goodbye is written the socket stays open; the library closes it after.
  while (Clock::now() < deadline && library_->socket(handle_.get()) >= 0) {
    // Each pass waits at most one SettleStep, so the deadline is overrun by little more than that.
    if (library_->loop(handle_.get(), static_cast<int>(SettleStep.count()), 1) != MOSQ_ERR_SUCCESS) break;
  }
}

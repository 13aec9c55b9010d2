// libmosquitto, opened when the MQTT output first needs it, so that a program without MQTT maps
// neither it nor the TLS libraries it brings (libssl, libcrypto): their pages would be this
// program's alone wherever no other program maps them.
#pragma once

#include <mosquitto.h>

#include <memory>
#include <string>

// The name the Debian package libmosquitto1 installs the library under.
inline constexpr const char* MosquittoFile = "libmosquitto.so.1";

// The functions the MQTT connection calls.
struct MosquittoLibrary {
  decltype(&mosquitto_lib_init) lib_init = nullptr;
  decltype(&mosquitto_new) new_client = nullptr;
  decltype(&mosquitto_destroy) destroy = nullptr;
  decltype(&mosquitto_connect_callback_set) connect_callback_set = nullptr;
  decltype(&mosquitto_disconnect_callback_set) disconnect_callback_set = nullptr;
  decltype(&mosquitto_message_callback_set) message_callback_set = nullptr;
  decltype(&mosquitto_username_pw_set) username_pw_set = nullptr;
  decltype(&mosquitto_int_option) int_option = nullptr;
  decltype(&mosquitto_tls_set) tls_set = nullptr;
  decltype(&mosquitto_will_set) will_set = nullptr;
  decltype(&mosquitto_connect_async) connect_async = nullptr;
  decltype(&mosquitto_disconnect) disconnect = nullptr;
  decltype(&mosquitto_loop) loop = nullptr;
  decltype(&mosquitto_want_write) want_write = nullptr;
  decltype(&mosquitto_publish) publish = nullptr;
  decltype(&mosquitto_subscribe) subscribe = nullptr;
  decltype(&mosquitto_socket) socket = nullptr;
  decltype(&mosquitto_strerror) strerror = nullptr;
  decltype(&mosquitto_connack_string) connack_string = nullptr;
  decltype(&mosquitto_log_callback_set) log_callback_set = nullptr;
  decltype(&mosquitto_ssl_get) ssl_get = nullptr;
  // From the OpenSSL the library brings (SSL_get_verify_result, X509_verify_cert_error_string):
  // which check of the broker's certificate failed. nullptr when the library brings none.
  long (*verify_result)(const void* ssl) = nullptr;
  const char* (*verify_result_text)(long result) = nullptr;
};

// The library in file with its functions, never closed; nullptr with why in problem.
std::unique_ptr<const MosquittoLibrary> LoadMosquitto(const char* file, std::string& problem);

// MosquittoFile's, loaded and initialised at the first call, for the program's life; nullptr
// with why in problem.
const MosquittoLibrary* Mosquitto(std::string& problem);

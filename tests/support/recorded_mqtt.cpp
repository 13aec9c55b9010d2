#include "tests/support/recorded_mqtt.h"

#include <cstdio>
#include <string_view>

#include "outputs/mosquitto_library.h"
#include "outputs/mqtt_output.h"

namespace {

// What the stand-in holds of its one client: the library's functions are plain function pointers.
struct Client {
  std::string path;
  void* owner = nullptr;
  void (*on_connect)(mosquitto*, void*, int) = nullptr;
  bool connecting = false;
};
Client Recorded;
char HandleStorage;  // its address stands for the client's handle, never looked into

mosquitto* Handle() { return reinterpret_cast<mosquitto*>(&HandleStorage); }

void Write(std::string_view prefix, const char* topic, int size, const void* payload, bool retained) {
  std::FILE* file = std::fopen(Recorded.path.c_str(), "a");
  if (file == nullptr) return;
  std::fprintf(file, "%.*s%s%s ", static_cast<int>(prefix.size()), prefix.data(), topic, retained ? " retained" : "");
  std::fwrite(payload, 1, static_cast<std::size_t>(size), file);
  std::fputc('\n', file);
  std::fclose(file);
}

int Init() { return MOSQ_ERR_SUCCESS; }
mosquitto* NewClient(const char* /*id*/, bool /*clean*/, void* owner) {
  Recorded.owner = owner;
  return Handle();
}
void Destroy(mosquitto* /*handle*/) {}
void SetConnect(mosquitto* /*handle*/, void (*on_connect)(mosquitto*, void*, int)) { Recorded.on_connect = on_connect; }
void SetDisconnect(mosquitto* /*handle*/, void (* /*on_disconnect*/)(mosquitto*, void*, int)) {}
void SetMessage(mosquitto* /*handle*/, void (* /*on_message*/)(mosquitto*, void*, const mosquitto_message*)) {}
int Login(mosquitto* /*handle*/, const char* /*user*/, const char* /*password*/) { return MOSQ_ERR_SUCCESS; }
int IntOption(mosquitto* /*handle*/, mosq_opt_t /*option*/, int /*value*/) { return MOSQ_ERR_SUCCESS; }
int Tls(mosquitto* /*handle*/, const char* /*ca*/, const char* /*ca_path*/, const char* /*cert*/, const char* /*key*/,
        int (* /*password*/)(char*, int, int, void*)) {
  return MOSQ_ERR_SUCCESS;
}
int Will(mosquitto* /*handle*/, const char* topic, int size, const void* payload, int /*qos*/, bool retained) {
  Write("will ", topic, size, payload, retained);
  return MOSQ_ERR_SUCCESS;
}
int Connect(mosquitto* /*handle*/, const char* /*host*/, int /*port*/, int /*keep_alive*/) {
  Recorded.connecting = true;
  return MOSQ_ERR_SUCCESS;
}
int Disconnect(mosquitto* /*handle*/) { return MOSQ_ERR_SUCCESS; }
// The broker's answer comes with the first loop after the connect: accepted.
int Loop(mosquitto* handle, int /*timeout_ms*/, int /*max_packets*/) {
  if (Recorded.connecting && Recorded.on_connect != nullptr) {
    Recorded.connecting = false;
    Recorded.on_connect(handle, Recorded.owner, 0);
  }
  return MOSQ_ERR_SUCCESS;
}
bool WantWrite(mosquitto* /*handle*/) { return false; }
int Publish(mosquitto* /*handle*/, int* /*id*/, const char* topic, int size, const void* payload, int /*qos*/,
            bool retained) {
  Write("", topic, size, payload, retained);
  return MOSQ_ERR_SUCCESS;
}
int Subscribe(mosquitto* /*handle*/, int* /*id*/, const char* /*topic*/, int /*qos*/) { return MOSQ_ERR_SUCCESS; }
int Socket(mosquitto* /*handle*/) { return -1; }  // no socket: a goodbye is written at once
const char* ErrorText(int /*code*/) { return "no error"; }
const char* ConnackText(int /*code*/) { return "accepted"; }
void SetLog(mosquitto* /*handle*/, void (* /*on_log*/)(mosquitto*, void*, int, const char*)) {}
void* Session(mosquitto* /*handle*/) { return nullptr; }

constexpr MosquittoLibrary Recording{.lib_init = Init,
                                     .new_client = NewClient,
                                     .destroy = Destroy,
                                     .connect_callback_set = SetConnect,
                                     .disconnect_callback_set = SetDisconnect,
                                     .message_callback_set = SetMessage,
                                     .username_pw_set = Login,
                                     .int_option = IntOption,
                                     .tls_set = Tls,
                                     .will_set = Will,
                                     .connect_async = Connect,
                                     .disconnect = Disconnect,
                                     .loop = Loop,
                                     .want_write = WantWrite,
                                     .publish = Publish,
                                     .subscribe = Subscribe,
                                     .socket = Socket,
                                     .strerror = ErrorText,
                                     .connack_string = ConnackText,
                                     .log_callback_set = SetLog,
                                     .ssl_get = Session};

}  // namespace

std::unique_ptr<Output> RecordedMqttOutput(const std::string& path) {
  Recorded = Client{path};
  MqttSettings settings;
  settings.address.host = "127.0.0.1";
  settings.address.port = 1883;
  return std::make_unique<MqttOutput>(settings, &Recording);
}

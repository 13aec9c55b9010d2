/*
 * Loads libmosquitto at run time and fills a table of function pointers through which the MQTT
 * connection calls it. LoadMosquitto opens a library and binds the functions by name, and
 * Mosquitto keeps one loaded and initialised table for the whole program. A missing MQTT function
 * fails the load, while the two OpenSSL functions may be absent.
 */
#include "outputs/mosquitto_library.h"

#include <dlfcn.h>

namespace {

// The type to cast to comes from the field passed in. Nothing checks that name and field belong
// together, so a wrong pair would compile and fail only when called.
template <typename Function>
bool Bind(void* library, const char* name, Function& function, std::string& problem) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    problem = std::string("the MQTT library has no ") + name;
    return false;
  }
  function = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

std::unique_ptr<const MosquittoLibrary> LoadMosquitto(const char* file, std::string& problem) {
  // RTLD_NOW resolves the library's functions here, so an unusable library fails at loading and
  // not in a later call.
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror clears its text when read, so it is called once and the result kept.
    const char* why = dlerror();
    problem = "the MQTT library cannot be loaded: " + std::string(why != nullptr ? why : file);
    return nullptr;
  }
  auto functions = std::make_unique<MosquittoLibrary>();
  MosquittoLibrary& f = *functions;
  // The chain stops at the first name not found, and problem then names that one.
  const bool bound = Bind(library, "mosquitto_lib_init", f.lib_init, problem) &&
                     Bind(library, "mosquitto_new", f.new_client, problem) &&
                     Bind(library, "mosquitto_destroy", f.destroy, problem) &&
                     Bind(library, "mosquitto_connect_callback_set", f.connect_callback_set, problem) &&
                     Bind(library, "mosquitto_disconnect_callback_set", f.disconnect_callback_set, problem) &&
                     Bind(library, "mosquitto_message_callback_set", f.message_callback_set, problem) &&
                     Bind(library, "mosquitto_username_pw_set", f.username_pw_set, problem) &&
                     Bind(library, "mosquitto_int_option", f.int_option, problem) &&
                     Bind(library, "mosquitto_tls_set", f.tls_set, problem) &&
                     Bind(library, "mosquitto_will_set", f.will_set, problem) &&
                     Bind(library, "mosquitto_connect_async", f.connect_async, problem) &&
                     Bind(library, "mosquitto_disconnect", f.disconnect, problem) &&
                     Bind(library, "mosquitto_loop", f.loop, problem) &&
                     Bind(library, "mosquitto_want_write", f.want_write, problem) &&
                     Bind(library, "mosquitto_publish", f.publish, problem) &&
                     Bind(library, "mosquitto_subscribe", f.subscribe, problem) &&
                     Bind(library, "mosquitto_socket", f.socket, problem) &&
                     Bind(library, "mosquitto_strerror", f.strerror, problem) &&
                     Bind(library, "mosquitto_connack_string", f.connack_string, problem) &&
                     Bind(library, "mosquitto_log_callback_set", f.log_callback_set, problem) &&
                     Bind(library, "mosquitto_ssl_get", f.ssl_get, problem);
  // Only a failed load closes the library: the pointers in a returned table are valid just as long
  // as it stays loaded.
  if (!bound) {
    dlclose(library);
    return nullptr;
  }
  // Searched in what the library itself loaded; without them a TLS failure is told less exactly.
  std::string ignored;
  if (!Bind(library, "SSL_get_verify_result", f.verify_result, ignored) ||
      !Bind(library, "X509_verify_cert_error_string", f.verify_result_text, ignored)) {
    // Both or neither: the connection tests only verify_result before it calls the two.
    f.verify_result = nullptr;
    f.verify_result_text = nullptr;
  }
  return functions;
}

const MosquittoLibrary* Mosquitto(std::string& problem) {
  struct Loaded {
    std::string problem;
    std::unique_ptr<const MosquittoLibrary> library;
  };
  // Runs once, even when several threads call first together. A failure is kept as well: later
  // calls get the same problem and no new try.
  static const Loaded loaded = [] {
    Loaded result;
    result.library = LoadMosquitto(MosquittoFile, result.problem);
    // The library has to be initialised before its other functions are used, so this comes before
    // the table is handed out.
    if (result.library) result.library->lib_init();
    return result;
  }();
  problem = loaded.problem;
  return loaded.library.get();
}

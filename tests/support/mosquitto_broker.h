// A mosquitto broker of the test's own: Debian's mosquitto on a free loopback port, with a
// configuration file written by the test in a scratch folder: open to anyone, with a password
// file, or with TLS and a test CA that openssl makes at the test's start, its certificate for
// localhost and 127.0.0.1 or for another name only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

enum class BrokerKind { Open, Password, Tls, TlsForAnotherName };

class MosquittoBroker {
 public:
  // The one login of the password file.
  static constexpr const char* User = "station";
  static constexpr const char* Password = "wx-pass-7Yq!";

  explicit MosquittoBroker(BrokerKind kind);
  ~MosquittoBroker();
  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  // Empty when the broker is up; otherwise what went wrong (with its log).
  const std::string& Error() const { return error_; }
  std::uint16_t Port() const { return port_; }
  // The CA that signed the broker's certificate (TLS), and another one that did not.
  std::filesystem::path CaFile() const { return folder_ / "ca.crt"; }
  std::filesystem::path OtherCaFile() const { return folder_ / "other-ca.crt"; }

  // SIGKILL, as a crash or a power cut ends it.
  void Kill();
  // SIGSTOP, a broker that stops reading and answering with its connections open; SIGCONT.
  void Freeze();
  void Thaw();
  // Again on the same port; false with Error() when it does not come up.
  bool Start();
  std::string Log() const;

 private:
  bool Prepare(BrokerKind kind);
  bool WaitUntilListening();

  std::filesystem::path folder_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

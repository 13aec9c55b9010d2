// A TCP connection to a network serial server, a network TNC or one of a list of APRS-IS servers.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/fd_link.h"

struct TcpServer {
  std::string host;
  std::string port;
};

struct ResolvedAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};
// A name's addresses in the order they are tried, or why there are none (error not empty).
struct Resolution {
  std::vector<ResolvedAddress> addresses;
  std::string error;
};
// Looks a name up; runs on a thread of its own, never on the machine's.
using NameResolver = std::function<Resolution(const std::string& host, const std::string& port)>;
// getaddrinfo(3), in the order of InterleaveFamilies.
Resolution SystemResolve(const std::string& host, const std::string& port);
// IPv6 and IPv4 in turn, from the family of the first address, each family in its own order, as
// Happy Eyeballs orders them.
std::vector<ResolvedAddress> InterleaveFamilies(const std::vector<ResolvedAddress>& addresses);
// The resolver of the links made from now on (SystemResolve until set; tests hand their own).
void SetNameResolver(NameResolver resolver);
// Looks a name up with that resolver, on the caller's thread: --check sees a name as a run would.
Resolution ResolveName(const std::string& host, const std::string& port);

// How long one connect may take: each address, and one server with all its addresses.
struct ConnectLimits {
  std::uint64_t per_address_ns = 10'000'000'000;
  std::uint64_t per_server_ns = 30'000'000'000;
};
// The limits of the links made from now on (the defaults until set).
void SetConnectLimits(ConnectLimits limits);

// A TCP connection. The name is resolved on a thread of its own at every attempt, so that a name
// needing DNS never holds up the machine; then each address is tried in turn, with its own
// time-out. With several servers, each attempt after a failure or a loss takes the next one, and
// after the last the first again.
//
//   state       event                                  next
//   Resolving   name resolved                          Connecting | failed ("cannot resolve ...")
//   Connecting  socket writable                        Connected
//   Connecting  refused or per_address_ns passed       Connecting to the next address | failed
//   either      per_server_ns after Open               failed ("... timed out")
class TcpLink : public FdLink {
 public:
  explicit TcpLink(std::vector<TcpServer> servers);
  ~TcpLink() override;
  bool Open(std::uint64_t now_ns, std::string& error) override;
  void Close() override;
  short WaitEvents() const override;
  long Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns, std::string& error) override;
  bool CanSend(std::uint64_t now_ns) const override;
  bool Progress(std::uint64_t now_ns, short revents, std::string& error) override;
  bool Connected() const override { return !connecting_; }
  // While the name is being resolved, the descriptor that tells the answer is in.
  int Fd() const override;
  // The connect deadline.
  std::uint64_t NextEventNs() const override;
  // The server of the attempt under way or last made, "HOST:PORT".
  std::string Server() const;
  // "HOST:PORT (ADDRESS)" once connected.
  std::string Peer() const override;

 protected:
  long WriteBytes(const std::uint8_t* bytes, std::size_t size) override;
  const char* EndOfStream() const override { return "connection closed by the other side"; }

 private:
  struct Lookup;
  bool StartResolved(std::uint64_t now_ns, std::string& error);
  bool TryNextAddress(std::uint64_t now_ns, std::string& error);
  bool NextAddressOrFail(std::uint64_t now_ns, const std::string& why, std::string& error);
  bool Passed(std::uint64_t now_ns, std::uint64_t& deadline_ns, std::chrono::steady_clock::time_point deadline);
  std::string Prefix() const;

  std::vector<TcpServer> servers_;
  std::size_t server_ = 0;  // the server of this attempt
  bool attempted_ = false;  // an Open since the last Close: the next attempt takes the next server
  NameResolver resolver_;
  ConnectLimits limits_;
  std::shared_ptr<Lookup> lookup_;  // shared with the resolving thread, which may outlive the link
  std::vector<ResolvedAddress> addresses_;
  std::size_t next_address_ = 0;
  std::string address_text_;
  std::string trying_text_;
  bool connecting_ = false;

  // Machine time and wall time: a simulated machine jumps through seconds in microseconds, while a
  // handshake takes wall time.
  std::uint64_t server_deadline_ns_ = 0;
  std::chrono::steady_clock::time_point server_deadline_{};
  std::uint64_t address_deadline_ns_ = 0;
  std::chrono::steady_clock::time_point address_deadline_{};
};

// A deadline reached in machine time but not yet in wall time is looked at again this much later.
constexpr std::uint64_t DeadlineLookNs = 1'000'000;

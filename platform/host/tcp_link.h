// A TCP connection to a network serial server or a network TNC.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/fd_link.h"

// A TCP connection. The host name is resolved on a thread of its own, so that a name needing DNS
// never holds up the machine; until the connection is up the link takes no byte.
//
//   state       event                                  next
//   Resolving   name resolved                          Connecting | failed ("cannot resolve ...")
//   Connecting  socket writable                        Connected | failed ("cannot connect: ...")
//   either      ConnectTimeoutNs after Open            failed ("... timed out")
class TcpLink : public FdLink {
 public:
  TcpLink(std::string host, std::string port) : host_(std::move(host)), port_(std::move(port)) {}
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

 protected:
  long WriteByte(std::uint8_t byte) override;
  const char* EndOfStream() const override { return "connection closed by the other side"; }

 private:
  struct Resolution;
  bool Connect(std::uint64_t now_ns, std::string& error);

  std::string host_;
  std::string port_;
  std::shared_ptr<Resolution> resolution_;  // shared with the resolving thread, which may outlive the link
  bool connecting_ = false;
  bool TimedOut(std::uint64_t now_ns);

  std::uint64_t connect_deadline_ns_ = 0;  // machine time: the event announced
  std::chrono::steady_clock::time_point connect_deadline_{};
};

constexpr std::uint64_t ConnectTimeoutNs = 5'000'000'000;
constexpr std::uint64_t DeadlineLookNs = 1'000'000;

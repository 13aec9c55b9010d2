// Host links on real descriptors: a serial tty (or pseudo-terminal) that follows the UART's line
// settings, and a TCP connection to a network serial server or TNC. Nothing here blocks.
#pragma once

#include <termios.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/link.h"

// Receive and transmit shared by the descriptor links: a byte the descriptor cannot take yet
// (a full pseudo-terminal, a full socket) is held, and the transmitter stays busy until it goes.
class FdLink : public Link {
 public:
  ~FdLink() override;
  void Close() override;
  int Fd() const override { return fd_; }
  short WaitEvents() const override;
  long Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns, std::string& error) override;
  bool CanSend(std::uint64_t now_ns) const override;
  bool Send(std::uint8_t byte, std::uint64_t now_ns, std::string& error) override;
  bool Progress(std::uint64_t now_ns, short revents, std::string& error) override;

 protected:
  virtual long WriteByte(std::uint8_t byte) = 0;
  virtual const char* EndOfStream() const = 0;  // what a read of 0 bytes means here
  int fd_ = -1;

 private:
  bool WriteOrHold(std::uint8_t byte, std::string& error);
  std::optional<std::uint8_t> held_;
};

class TtyLink : public FdLink {
 public:
  explicit TtyLink(std::string path) : path_(std::move(path)) {}
  bool Open(std::uint64_t now_ns, std::string& error) override;
  void Configure(const LineSettings& line) override;

 protected:
  long WriteByte(std::uint8_t byte) override;
  const char* EndOfStream() const override { return "hung up"; }

 private:
  std::string path_;
};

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
  // While the name is being resolved there is no descriptor to wait on: the machine looks again soon.
  std::uint64_t NextEventNs() const override { return resolution_ ? 0 : NoEventNs; }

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
  std::uint64_t connect_deadline_ns_ = 0;
};

constexpr std::uint64_t ConnectTimeoutNs = 5'000'000'000;

// Speed, character size, parity and stop bits of line into tio.
void SetLineFormat(termios& tio, const LineSettings& line);
// The termios speed nearest to 115200 / divisor (divisor 0 counts as 65536).
speed_t TermiosSpeed(std::uint32_t divisor);

// The link of COMn from METEOBCN_COMn's value (nullptr: unset, the PC's /dev/ttyS(n-1)): a device
// path, tcp:HOST:PORT or none. A value that is none of these gets a notice and an absent port.
HostPort HostPortFromSetting(int com, const char* value);

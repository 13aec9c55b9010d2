// What the links on real descriptors (a tty, a TCP socket) share. Nothing here blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/host/link.h"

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

// What the links on real descriptors (a tty, a TCP socket) share. Nothing here blocks.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/host/link.h"

// Receive and transmit shared by the descriptor links: bytes the descriptor cannot take yet (a
// full pseudo-terminal, a full socket) are held, and the transmitter stays busy until they go.
class FdLink : public Link {
 public:
  ~FdLink() override;
  void Close() override;
  int Fd() const override { return fd_; }
  short WaitEvents() const override;
  long Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t now_ns, std::string& error) override;
  bool CanSend(std::uint64_t now_ns) const override;
  bool Send(std::uint8_t byte, std::uint64_t now_ns, std::string& error) override;
  // One write for the whole block; what the descriptor does not take is held.
  long SendBlock(std::span<const std::uint8_t> bytes, std::uint64_t now_ns, std::string& error) override;
  bool Progress(std::uint64_t now_ns, short revents, std::string& error) override;

 protected:
  // One write(2) or send(2): the count written, or -1 with errno.
  virtual long WriteBytes(const std::uint8_t* bytes, std::size_t size) = 0;
  virtual const char* EndOfStream() const = 0;  // what a read of 0 bytes means here
  int fd_ = -1;

 private:
  bool WriteOrHold(std::span<const std::uint8_t> bytes, std::string& error);
  std::string held_;  // written when the descriptor is writable again
};

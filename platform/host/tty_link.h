// A serial tty (or pseudo-terminal) in raw mode that follows the UART's line settings: the divisor
// gives the baud rate, LCR the data bits, parity and stop bits, MCR the DTR and RTS lines.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

#include "platform/host/fd_link.h"

class TtyLink : public FdLink {
 public:
  explicit TtyLink(std::string path) : path_(std::move(path)) {}
  bool Open(std::uint64_t now_ns, std::string& error) override;
  void Configure(const LineSettings& line) override;

 protected:
  long WriteBytes(const std::uint8_t* bytes, std::size_t size) override;
  const char* EndOfStream() const override { return "hung up"; }

 private:
  std::string path_;
};

// Speed, character size, parity and stop bits of line into tio.
void SetLineFormat(termios& tio, const LineSettings& line);
// The termios speed nearest to 115200 / divisor (divisor 0 counts as 65536).
speed_t TermiosSpeed(std::uint32_t divisor);

// The serial end of a simulator: a new pseudo-terminal whose other side a program opens, a real
// serial device, or standard output. Bytes go in and out without any line discipline.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace simport {

// A file descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release();

 private:
  int fd_ = -1;
};

class Port {
 public:
  // A new pseudo-terminal in raw mode. The simulator keeps the other side open as well, so the
  // terminal lives on while the program that uses it is restarted.
  static std::optional<Port> OpenPty(std::string& error);
  // A serial device (or any tty) in raw mode at the given speed, 8 data bits, no parity, 1 stop bit.
  static std::optional<Port> OpenDevice(const std::string& path, int baud, std::string& error);
  // Standard output (write only), for piping the bytes elsewhere.
  static Port StandardOutput();

  int Fd() const { return fd_.Get(); }
  // What a program opens to reach this simulator: the pseudo-terminal's path or the device path.
  const std::string& Path() const { return path_; }
  bool Readable() const { return readable_; }

  // Writes what the line takes now without waiting; returns how many bytes went out (a full
  // pseudo-terminal that nobody reads takes none).
  std::size_t WriteSome(const std::string& bytes);
  // The reason a write failed for good (a closed pipe, a device pulled out); empty while none has.
  // A full line is not a failure.
  const std::string& Failure() const { return failure_; }
  // Reads what is waiting, at most max bytes; empty when nothing is.
  std::string ReadSome(std::size_t max = 512);

 private:
  Port(UniqueFd fd, UniqueFd held_peer, std::string path, bool readable);

  UniqueFd fd_;
  UniqueFd held_peer_;
  std::string path_;
  bool readable_ = true;
  std::string failure_;
};

// termios speed constant of a baud rate; nullopt for a rate a serial line does not offer.
std::optional<unsigned> BaudConstant(int baud);

}  // namespace simport

/*
 * Opens the serial end of a simulator and moves bytes through it without blocking. The open
 * functions hold each descriptor in a UniqueFd from the moment it exists, so an early return
 * closes whatever was already open; on success ownership moves into the Port. MakeRaw puts
 * pseudo-terminals and devices alike into raw mode before the Port is built. After that, WriteSome
 * and ReadSome work on the one descriptor and return what could be moved at once.
 */
#include "tools/simport/port.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace simport {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// Leaves -1 behind, so the object that gave up the descriptor does not close it in its destructor.
int UniqueFd::Release() { return std::exchange(fd_, -1); }

namespace {

struct BaudEntry {
  int baud;
  speed_t constant;
};
constexpr std::array<BaudEntry, 11> BaudTable{{{110, B110},
                                               {300, B300},
                                               {600, B600},
                                               {1200, B1200},
                                               {2400, B2400},
                                               {4800, B4800},
                                               {9600, B9600},
                                               {19200, B19200},
                                               {38400, B38400},
                                               {57600, B57600},
                                               {115200, B115200}}};

// Reads errno, so it has to be called before another system call can overwrite the reason.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Raw 8N1 without modem control, so that neither side's bytes are changed or echoed.
bool MakeRaw(int fd, std::optional<speed_t> speed, std::string& error) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) {
    error = SystemError("cannot read the line settings");
    return false;
  }
  ::cfmakeraw(&settings);
  // CLOCAL ignores the modem status lines, so a cable without carrier detect works; CREAD turns
  // the receiver on.
  settings.c_cflag |= CLOCAL | CREAD;
  // VMIN and VTIME both 0 make a read return at once with whatever has arrived, even if that is
  // nothing.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  // OpenPty passes no speed and keeps the terminal's own setting; OpenDevice passes one, used for
  // both directions.
  if (speed) {
    ::cfsetispeed(&settings, *speed);
    ::cfsetospeed(&settings, *speed);
  }
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    error = SystemError("cannot set the line settings");
    return false;
  }
  return true;
}

}  // namespace

// Exact matches only: 9600 gives B9600, while 9601 gives nullopt.
std::optional<unsigned> BaudConstant(int baud) {
  for (const BaudEntry& entry : BaudTable) {
    if (entry.baud == baud) return entry.constant;
  }
  return std::nullopt;
}

Port::Port(UniqueFd fd, UniqueFd held_peer, std::string path, bool readable)
    : fd_(std::move(fd)), held_peer_(std::move(held_peer)), path_(std::move(path)), readable_(readable) {}

std::optional<Port> Port::OpenPty(std::string& error) {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
  if (!master.Valid()) {
    error = SystemError("cannot create a pseudo-terminal");
    return std::nullopt;
  }
  // Both calls have to come before the open of the peer below, which fails while the
  // pseudo-terminal is locked.
  if (::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0) {
    error = SystemError("cannot unlock the pseudo-terminal");
    return std::nullopt;
  }
  const char* name = ::ptsname(master.Get());
  if (name == nullptr) {
    error = SystemError("cannot name the pseudo-terminal");
    return std::nullopt;
  }
  // ptsname returns a buffer that a later call may overwrite, hence the copy.
  std::string path = name;
  // O_NOCTTY keeps this terminal from becoming the controlling terminal of the process.
  UniqueFd peer(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
  if (!peer.Valid()) {
    error = SystemError(path);
    return std::nullopt;
  }
  // The line discipline sits on the program's side: raw there, or it would echo our bytes back.
  if (!MakeRaw(peer.Get(), std::nullopt, error)) return std::nullopt;
  return Port(std::move(master), std::move(peer), std::move(path), true);
}

std::optional<Port> Port::OpenDevice(const std::string& path, int baud, std::string& error) {
  const std::optional<unsigned> speed = BaudConstant(baud);
  if (!speed) {
    error = "no serial line runs at " + std::to_string(baud) + " baud";
    return std::nullopt;
  }
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid()) {
    error = SystemError(path);
    return std::nullopt;
  }
  if (!MakeRaw(fd.Get(), *speed, error)) {
    // MakeRaw does not know the path, so it is put in front here, as in "/dev/ttyS0: cannot set
    // the line settings: ...".
    error = path + ": " + error;
    return std::nullopt;
  }
  return Port(std::move(fd), UniqueFd(), path, true);
}

// The port owns a duplicate, so closing it leaves the process's standard output open.
Port Port::StandardOutput() { return Port(UniqueFd(::dup(STDOUT_FILENO)), UniqueFd(), "-", false); }

// Goes on after a partial write: if 60 of 100 bytes are taken, the next call offers the 40 from
// offset 60. If the line is then full, the result is 60 and the caller decides about the rest.
std::size_t Port::WriteSome(const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd_.Get(), bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Full (EAGAIN): the rest is lost, as on a line nobody listens to.
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) failure_ = std::strerror(errno);
      // A write that returns 0 also ends here, without setting failure_.
      break;
    }
  }
  return written;
}

std::string Port::ReadSome(std::size_t max) {
  if (!readable_) return {};
  std::string bytes(max, '\0');
  ssize_t n;
  do {
    n = ::read(fd_.Get(), bytes.data(), max);
  } while (n < 0 && errno == EINTR);
  // An idle line, an end of file and a read error all shrink the buffer to an empty string.
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

}  // namespace simport

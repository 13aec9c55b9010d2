/*
 * Drives a serial device as a raw byte stream and turns the UART's register settings into termios
 * flags and modem lines. Open makes the descriptor raw but leaves the speed as it finds it;
 * Configure sets speed, format, DTR and RTS later, and returns at once while there is no
 * descriptor. Bytes written go out through that same descriptor.
 */
#include "platform/host/tty_link.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/device_access.h"
#include "platform/pc/uart_regs.h"

namespace {

struct Speed {
  long baud;
  speed_t speed;
};
constexpr std::array<Speed, 17> Speeds{{{50, B50},
                                        {75, B75},
                                        {110, B110},
                                        {134, B134},
                                        {150, B150},
                                        {200, B200},
                                        {300, B300},
                                        {600, B600},
                                        {1200, B1200},
                                        {1800, B1800},
                                        {2400, B2400},
                                        {4800, B4800},
                                        {9600, B9600},
                                        {19200, B19200},
                                        {38400, B38400},
                                        {57600, B57600},
                                        {115200, B115200}}};

tcflag_t CharacterSize(int data_bits) {
  switch (data_bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

// With the parity bit clear the other two are ignored. Format 0x1B gives PARENB alone (even), 0x0B
// adds PARODD (odd), 0x03 gives 0.
tcflag_t ParityFlags(std::uint8_t format) {
  if ((format & UART_LCR_PARITY) == 0) {
    return 0;
  }
  tcflag_t flags = PARENB;
  if ((format & UART_LCR_SPAR) != 0) {
    flags |= CMSPAR;  // mark when "even" is clear, space when it is set
  }
  if ((format & UART_LCR_EPAR) == 0) {
    flags |= PARODD;
  }
  return flags;
}

}  // namespace

// Comparing products avoids a rounded division. Divisor 12 meets 9600 exactly; divisor 5 (23040
// baud) is 19200 away for 19200 and 76800 away for 38400, so B19200 wins. On a tie the slower
// speed stays.
speed_t TermiosSpeed(std::uint32_t divisor) {
  if (divisor == 0) {
    divisor = 65536;
  }
  // Nearest baud to 115200 / divisor: the smallest |115200 - baud * divisor|.
  const Speed* best = &Speeds[0];
  long long best_distance = -1;
  for (const Speed& candidate : Speeds) {
    const long long distance = std::llabs(UartClockBaud - candidate.baud * static_cast<long long>(divisor));
    if (best_distance < 0 || distance < best_distance) {
      best = &candidate;
      best_distance = distance;
    }
  }
  return best->speed;
}

bool TtyLink::Open(std::uint64_t /*now_ns*/, std::string& error) {
  // O_NONBLOCK keeps the open from waiting for carrier; O_NOCTTY keeps the device from becoming
  // the controlling terminal.
  fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    // Saved first, since later calls may change errno.
    const int cause = errno;
    error = std::strerror(cause);
    if (cause == EACCES) {
      if (const std::string advice = DeviceAccessAdvice(path_); !advice.empty()) error += ": " + advice;
    }
    return false;
  }
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) {
    error = std::string("not a serial device (") + std::strerror(errno) + ")";
    Close();
    return false;
  }
  ::cfmakeraw(&tio);
  // CLOCAL ignores carrier detect, so a cable without that line still works; CREAD enables the
  // receiver.
  tio.c_cflag |= CLOCAL | CREAD;
  // With nothing to read, a non-blocking read then fails with EAGAIN; VMIN 0 would return 0, just
  // like a hang-up.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) {
    error = std::string("cannot set raw mode (") + std::strerror(errno) + ")";
    Close();
    return false;
  }
  return true;
}

void SetLineFormat(termios& tio, const LineSettings& line) {
  const speed_t speed = TermiosSpeed(EffectiveDivisor(line));
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  // Cleared first because the new flags are ORed in: old size or parity bits would otherwise mix
  // with them.
  tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  tio.c_cflag |= CharacterSize(DataBits(line)) | ParityFlags(line.format) | (StopBits(line) == 2 ? CSTOPB : 0);
}

void TtyLink::Configure(const LineSettings& line) {
  termios tio{};
  if (fd_ < 0 || ::tcgetattr(fd_, &tio) != 0) {
    return;
  }
  SetLineFormat(tio, line);
  ::tcsetattr(fd_, TCSANOW, &tio);
  // A pseudo-terminal has no modem lines: its refusal is of no consequence.
  int modem = 0;
  if (::ioctl(fd_, TIOCMGET, &modem) == 0) {
    // TIOCMSET writes the whole set, so the other lines keep the state just read.
    modem &= ~(TIOCM_DTR | TIOCM_RTS);
    modem |= ((line.modem & UART_MCR_DTR) != 0 ? TIOCM_DTR : 0) | ((line.modem & UART_MCR_RTS) != 0 ? TIOCM_RTS : 0);
    ::ioctl(fd_, TIOCMSET, &modem);
  }
}

long TtyLink::WriteBytes(const std::uint8_t* bytes, std::size_t size) { return ::write(fd_, bytes, size); }

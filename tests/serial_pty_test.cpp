// The driver on a live machine whose COM1 is a real pseudo-terminal: bytes written at the far end
// come in through the UART, the interrupt routine and TimedReadCOM, and WriteCOM's bytes come out
// there, at the speed the driver programmed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/host/startup.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "serial/serial_internal.h"

namespace {

// The far end of the pseudo-terminal whose slave becomes COM1.
class FarEnd {
 public:
  FarEnd() {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ >= 0 && grantpt(fd_) == 0 && unlockpt(fd_) == 0) {
      path_ = ptsname(fd_);
    }
  }
  ~FarEnd() {
    if (fd_ >= 0) close(fd_);
  }
  FarEnd(const FarEnd&) = delete;
  FarEnd& operator=(const FarEnd&) = delete;

  const std::string& Path() const { return path_; }
  bool Send(const std::string& bytes) const {
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // What arrives within about a second, up to count bytes.
  std::string Receive(std::size_t count) const {
    std::string got;
    for (int wait = 0; wait < 100 && got.size() < count; ++wait) {
      // The driver's last byte may still sit in the UART; the machine moves it as time runs.
      MachineDelay(10);
      char buffer[64];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  speed_t Speed() const {
    termios tio{};
    tcgetattr(fd_, &tio);  // a pty master reports its slave's settings
    return cfgetospeed(&tio);
  }

 private:
  int fd_ = -1;
  std::string path_;
};

std::string ReadCom(std::uint8_t port, std::size_t count) {
  std::string got;
  std::uint8_t byte = 0;
  for (int timeouts = 0; got.size() < count && timeouts < 20;) {
    if (TimedReadCOM(port, byte)) {
      got += static_cast<char>(byte);
    } else {
      ++timeouts;
    }
  }
  return got;
}

TEST(SerialOnPty, BytesCrossTheDriverBothWaysAtTheProgrammedSpeed) {
  const FarEnd far_end;
  ASSERT_FALSE(far_end.Path().empty()) << "no pseudo-terminal";
  setenv("METEOBCN_COM1", far_end.Path().c_str(), 1);
  for (const char* unused : {"METEOBCN_COM2", "METEOBCN_COM3", "METEOBCN_COM4"}) setenv(unused, "none", 1);
  StartLiveMachine();
  SerialStartup();

  struct SpeedCase {
    std::uint8_t divisor_index;
    speed_t speed;
  };
  for (const SpeedCase c : {SpeedCase{7, B9600}, SpeedCase{6, B4800}}) {
    SCOPED_TRACE(int{c.divisor_index});
    SetupCOMPort(1, c.divisor_index, 8, 0, 1);
    InstallInt(1);
    ASSERT_EQ(SerialStatus, SerialOk);
    ASSERT_EQ(GetIntVec(IrqVectorBase + PortIrq[1]), &SerialIsr);

    const std::string incoming = std::string("\x8F\x00\xFF", 3) + "cmd:" + std::to_string(c.speed);
    ASSERT_TRUE(far_end.Send(incoming));
    EXPECT_EQ(ReadCom(1, incoming.size()), incoming);
    EXPECT_EQ(far_end.Speed(), c.speed);

    const Text outgoing = "MYCALL IK0ABC\r";
    EXPECT_TRUE(WriteCOM(1, outgoing));
    EXPECT_EQ(far_end.Receive(outgoing.View().size()), outgoing.Str());
    RemoveInt(1);
  }
}

}  // namespace

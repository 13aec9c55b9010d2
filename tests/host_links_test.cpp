// Host links behind the UARTs: a tty link on a real pseudo-terminal, a TCP link on a loopback
// socket, the termios speed table and the METEOBCN_COMn settings.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/host_port.h"
#include "platform/host/link_setting.h"
#include "platform/host/notice.h"
#include "platform/host/pacing.h"
#include "platform/host/startup.h"
#include "platform/host/status.h"
#include "platform/host/tcp_link.h"
#include "platform/host/tty_link.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/pc/uart_regs.h"
#include "sim/memory_console.h"
#include "sim/scenario.h"
#include "sim/scripted_keys.h"
#include "sim/simulated_clock.h"
#include "sim/simulated_machine.h"
#include "tests/support/loopback.h"
#include "tests/support/name_resolver.h"
#include "tests/support/time_scale.h"

namespace {

constexpr std::uint16_t Com1 = 0x3F8;

void ProgramLine(std::uint16_t base, std::uint16_t divisor, std::uint8_t format) {
  PortOut(base + UART_LCR, UART_LCR_DLAB);
  PortOut(base + UART_DLL, static_cast<std::uint8_t>(divisor & 0xFF));
  PortOut(base + UART_DLM, static_cast<std::uint8_t>(divisor >> 8));
  PortOut(base + UART_LCR, format);
}

// Runs machine time until done() holds, for at most two seconds of wall time, scaled (the kernel moves
// pseudo-terminal and loopback data on its own schedule).
bool RunUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(2));
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) {
      return true;
    }
    MachineDelay(1);
  }
  return false;
}

std::string ReceiveThroughUart(std::uint16_t base, std::size_t count) {
  std::string got;
  RunUntil([&] {
    while ((PortIn(base + UART_LSR) & UART_LSR_DR) != 0) {
      got += static_cast<char>(PortIn(base + UART_RX));
    }
    return got.size() >= count;
  });
  return got;
}

void SendThroughUart(std::uint16_t base, const std::string& bytes) {
  for (const char c : bytes) {
    ASSERT_TRUE(RunUntil([&] { return (PortIn(base + UART_LSR) & UART_LSR_THRE) != 0; }));
    PortOut(base + UART_TX, static_cast<std::uint8_t>(c));
  }
}

std::string ReadFd(int fd, std::size_t count) {
  std::string got;
  RunUntil([&] {
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got.size() >= count;
  });
  return got;
}

bool NoticeMentions(std::size_t from, const std::string& words) {
  for (std::size_t i = from; i < PlatformNotices().size(); ++i) {
    if (PlatformNotices()[i].find(words) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A pseudo-terminal whose slave is reached through a symbolic link that survives the pty.
class Pty {
 public:
  Pty() : dir_(std::filesystem::temp_directory_path() / ("meteobcn-pty-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    Open();
  }
  ~Pty() {
    Close();
    std::filesystem::remove_all(dir_);
  }
  void Open() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    const std::filesystem::path fresh = dir_ / "fresh";
    std::filesystem::remove(fresh);
    std::filesystem::create_symlink(::ptsname(master_), fresh);
    std::filesystem::rename(fresh, Path());
  }
  void Close() {
    if (master_ >= 0) {
      ::close(master_);
    }
    master_ = -1;
  }
  std::string Path() const { return (dir_ / "tty").string(); }
  int master() const { return master_; }

 private:
  std::filesystem::path dir_;
  int master_ = -1;
};

class TtyLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseMemoryConsole();
    StartSimulatedMachine({});
    StartPacing(false);  // the pseudo-terminals are looked at, nothing sleeps
    HostPorts()[1] = HostPortFromSetting(1, pty_.Path().c_str());
  }
  Pty pty_;
};

TEST_F(TtyLinkTest, BytesGoBothWaysUnchanged) {
  ProgramLine(Com1, 12, 0x03);
  const std::string to_program =
      "\r\n\x03\x1B\xFF"
      "abc";
  ASSERT_EQ(::write(pty_.master(), to_program.data(), to_program.size()), static_cast<ssize_t>(to_program.size()));
  EXPECT_EQ(ReceiveThroughUart(Com1, to_program.size()), to_program);
  const std::string from_program = "T\r\n\x03\x11\x13\x7F";  // no CR/LF rewriting, no flow control
  SendThroughUart(Com1, from_program);
  EXPECT_EQ(ReadFd(pty_.master(), from_program.size()), from_program);
}

struct FormatCase {
  std::uint16_t divisor;
  std::uint8_t lcr;
  speed_t speed;
  tcflag_t size;
  tcflag_t parity;  // PARENB, PARODD, CMSPAR as expected
  bool two_stop_bits;
};

const FormatCase format_cases[] = {
    {12, 0x03, B9600, CS8, 0, false},
    {24, 0x1E, B4800, CS7, PARENB, true},                     // even
    {384, 0x0A, B300, CS7, PARENB | PARODD, false},           // odd
    {3, 0x2B, B38400, CS8, PARENB | PARODD | CMSPAR, false},  // mark
    {1047, 0x3C, B110, CS5, PARENB | CMSPAR, true},           // space
    {6, 0x05, B19200, CS6, 0, true},
};

TEST(LineFormat, TermiosFlagsOfEveryLcrField) {
  for (const FormatCase& c : format_cases) {
    SCOPED_TRACE(c.divisor);
    termios tio{};
    tio.c_cflag = CS8 | PARENB | PARODD | CMSPAR | CSTOPB | CREAD;  // every field changed from this
    SetLineFormat(tio, LineSettings{c.divisor, c.lcr, 0});
    EXPECT_EQ(::cfgetospeed(&tio), c.speed);
    EXPECT_EQ(::cfgetispeed(&tio), c.speed);
    EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.two_stop_bits);
    EXPECT_NE(tio.c_cflag & CREAD, 0u);
  }
}

// A pseudo-terminal keeps the speed and the stop bits it is given (it forces CS8 and no parity).
TEST_F(TtyLinkTest, PseudoTerminalFollowsWhatIsProgrammed) {
  for (const FormatCase& c : format_cases) {
    SCOPED_TRACE(c.divisor);
    ProgramLine(Com1, c.divisor, c.lcr);
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty_.master(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), c.speed);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.two_stop_bits);
    EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), c.parity & (PARODD | CMSPAR));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
  }
}

TEST_F(TtyLinkTest, HalfProgrammedDivisorNeverReachesTheLine) {
  ProgramLine(Com1, 12, 0x03);
  PortOut(Com1 + UART_LCR, 0x03 | UART_LCR_DLAB);
  PortOut(Com1 + UART_DLL, 0x80);  // 384 once DLM follows; 0x0080 (900 baud) in between
  termios tio{};
  ASSERT_EQ(::tcgetattr(pty_.master(), &tio), 0);
  EXPECT_EQ(::cfgetospeed(&tio), B9600);
  PortOut(Com1 + UART_DLM, 0x01);
  PortOut(Com1 + UART_LCR, 0x03);
  ASSERT_EQ(::tcgetattr(pty_.master(), &tio), 0);
  EXPECT_EQ(::cfgetospeed(&tio), B300);
}

TEST_F(TtyLinkTest, ClosedOtherSideMakesThePortAbsentUntilItReturns) {
  ProgramLine(Com1, 12, 0x03);
  const std::size_t notices_before = PlatformNotices().size();
  pty_.Close();
  ASSERT_TRUE(RunUntil([&] { return NoticeMentions(notices_before, "COM1 (" + pty_.Path() + "): lost"); }));
  EXPECT_TRUE(NoticeMentions(notices_before, "retrying every 5 s"));
  for (int i = 0; i < 3; ++i) {
    PortOut(Com1 + UART_TX, 'x');  // vanishes: the transmitter empties at the line's speed
    MachineDelay(2);
    EXPECT_NE(PortIn(Com1 + UART_LSR) & UART_LSR_TEMT, 0);
  }
  EXPECT_EQ(PortIn(Com1 + UART_LSR) & UART_LSR_DR, 0);

  pty_.Open();
  MachineDelay(4000);
  EXPECT_FALSE(NoticeMentions(notices_before, "open again")) << "retried before its time";
  MachineDelay(1100);
  EXPECT_TRUE(NoticeMentions(notices_before, "COM1 (" + pty_.Path() + "): open again"));
  termios tio{};
  ASSERT_EQ(::tcgetattr(pty_.master(), &tio), 0);
  EXPECT_EQ(::cfgetospeed(&tio), B9600) << "the reopened line gets the programmed settings";
  ASSERT_EQ(::write(pty_.master(), "ok", 2), 2);
  EXPECT_EQ(ReceiveThroughUart(Com1, 2), "ok");
  SendThroughUart(Com1, "back");
  EXPECT_EQ(ReadFd(pty_.master(), 4), "back");
}

// The station's device goes away and comes back, again and again: each time the port is absent
// while it is gone and carries bytes both ways once the retry has found it again.
TEST_F(TtyLinkTest, EveryHangUpIsFollowedByTheLinkComingBack) {
  constexpr int Cycles = 5;
  ProgramLine(Com1, 12, 0x03);
  int recovered = 0;
  for (int cycle = 0; cycle < Cycles; ++cycle) {
    SCOPED_TRACE(cycle);
    const std::size_t notices_before = PlatformNotices().size();
    pty_.Close();
    ASSERT_TRUE(RunUntil([&] { return NoticeMentions(notices_before, "): lost"); }));
    pty_.Open();
    MachineDelay(5100);
    ASSERT_TRUE(NoticeMentions(notices_before, "): open again"));
    const std::string in = "in" + std::to_string(cycle);
    const std::string out = "out" + std::to_string(cycle);
    ASSERT_EQ(::write(pty_.master(), in.data(), in.size()), static_cast<ssize_t>(in.size()));
    const bool received = ReceiveThroughUart(Com1, in.size()) == in;
    SendThroughUart(Com1, out);
    if (received && ReadFd(pty_.master(), out.size()) == out) ++recovered;
  }
  RecordProperty("recovered", recovered);
  EXPECT_EQ(recovered, Cycles);
}

// A device configured before it exists (a USB adapter plugged in after the start): the port is
// absent, then works from the first retry after the device appeared.
TEST(TtyLink, DevicePathThatAppearsAfterTheStartIsTakenAtTheNextRetry) {
  UseMemoryConsole();
  StartSimulatedMachine({});
  StartPacing(false);
  Pty pty;
  pty.Close();
  std::filesystem::remove(pty.Path());
  const std::size_t notices_before = PlatformNotices().size();
  HostPorts()[1] = HostPortFromSetting(1, pty.Path().c_str());
  ProgramLine(Com1, 12, 0x03);
  EXPECT_TRUE(NoticeMentions(notices_before, "COM1 (" + pty.Path() + "): cannot open: No such file or directory"));
  MachineDelay(2000);
  pty.Open();
  MachineDelay(3100);  // the retry, 5 s after the first try
  ASSERT_TRUE(NoticeMentions(notices_before, "COM1 (" + pty.Path() + "): open again"));
  termios tio{};
  ASSERT_EQ(::tcgetattr(pty.master(), &tio), 0);
  EXPECT_EQ(::cfgetospeed(&tio), B9600) << "the device gets what was programmed before it existed";
  ASSERT_EQ(::write(pty.master(), "new", 3), 3);
  EXPECT_EQ(ReceiveThroughUart(Com1, 3), "new");
  SendThroughUart(Com1, "hello");
  EXPECT_EQ(ReadFd(pty.master(), 5), "hello");
  HostPorts()[1] = HostPort();
}

// THRE within a byte time or two of the line (115200 baud here: 87 us).
bool ThreWithin(std::uint64_t ns) {
  const std::uint64_t until_ns = MachineTimeNs() + ns;
  while ((PortIn(Com1 + UART_LSR) & UART_LSR_THRE) == 0) {
    if (MachineTimeNs() >= until_ns) return false;
  }
  return true;
}

TEST_F(TtyLinkTest, TransmitterStaysBusyWhileThePseudoTerminalIsFull) {
  ProgramLine(Com1, 1, 0x03);
  // No one reads the master: the kernel's buffer fills and the next byte is held in the UART.
  std::size_t written = 0;
  while (ThreWithin(2'000'000) && written < (1u << 22)) {
    PortOut(Com1 + UART_TX, 'f');
    ++written;
  }
  ASSERT_LT(written, 1u << 22) << "the pseudo-terminal never filled";
  MachineDelay(10);
  EXPECT_EQ(PortIn(Com1 + UART_LSR) & UART_LSR_THRE, 0) << "still full: the held byte waits";
  // Reading makes room: the held byte follows, none lost, none doubled.
  EXPECT_EQ(ReadFd(pty_.master(), written), std::string(written, 'f'));
  EXPECT_NE(PortIn(Com1 + UART_LSR) & UART_LSR_THRE, 0);
}

TEST(LiveMachine, TakesItsLinksFromTheEnvironment) {
  Pty pty;
  setenv("METEOBCN_COM1", pty.Path().c_str(), 1);
  for (const char* variable : {"METEOBCN_COM2", "METEOBCN_COM3", "METEOBCN_COM4"}) {
    setenv(variable, "none", 1);
  }
  UseMemoryConsole();
  StartLiveMachine();
  ProgramLine(Com1, 24, 0x03);
  termios tio{};
  ASSERT_EQ(::tcgetattr(pty.master(), &tio), 0);
  EXPECT_EQ(::cfgetospeed(&tio), B4800);
  ASSERT_EQ(::write(pty.master(), "live", 4), 4);
  EXPECT_EQ(ReceiveThroughUart(Com1, 4), "live");
  SendThroughUart(Com1, "back");
  EXPECT_EQ(ReadFd(pty.master(), 4), "back");
  HostPorts()[1] = HostPort();
  unsetenv("METEOBCN_COM1");
}

TEST(TtyLink, DeviceThatCannotBeOpenedIsReportedOnceAndRetried) {
  UseMemoryConsole();
  StartSimulatedMachine({});
  StartPacing(false);  // the pseudo-terminals are looked at, nothing sleeps
  const std::size_t notices_before = PlatformNotices().size();
  HostPorts()[2] = HostPortFromSetting(2, "/nonexistent/ttyUSB9");
  PortOut(0x2F8 + UART_TX, 'x');
  EXPECT_TRUE(NoticeMentions(
      notices_before, "COM2 (/nonexistent/ttyUSB9): cannot open: No such file or directory; retrying every 5 s"));
  const std::size_t after_first = PlatformNotices().size();
  MachineDelay(16000);  // three retries with the same reason
  EXPECT_EQ(PlatformNotices().size(), after_first);
  EXPECT_NE(PortIn(0x2F8 + UART_LSR) & UART_LSR_THRE, 0);
}

std::vector<StatusRecord> link_states;
void KeepLinkState(const StatusRecord& record) { link_states.push_back(record); }

// Unset, COM4 is the PC's fourth port; its state, like its notices, names the device by its label.
TEST(TtyLink, UnsetFourthPortIsTtyS3) {
  UseMemoryConsole();
  StartSimulatedMachine({});
  StartPacing(false);
  link_states.clear();
  SetStatusTaker(KeepLinkState);
  HostPorts()[4] = HostPortFromSetting(4, nullptr);
  PortOut(0x2E8 + UART_LCR, 0x03);
  SetStatusTaker(nullptr);
  HostPorts()[4] = HostPort();
  ASSERT_FALSE(link_states.empty());
  EXPECT_EQ(link_states[0].subject, "COM4");
  EXPECT_EQ(link_states[0].detail.rfind("COM4 (/dev/ttyS3)", 0), 0u) << link_states[0].detail;
  EXPECT_EQ(CheckLinkSetting(4, nullptr, false).line, "METEOBCN_COM4 unset: /dev/ttyS3");
}

TEST(TtyLink, UntouchedPortIsNeverOpened) {
  UseMemoryConsole();
  StartSimulatedMachine({});
  StartPacing(false);  // the pseudo-terminals are looked at, nothing sleeps
  const std::size_t notices_before = PlatformNotices().size();
  HostPorts()[3] = HostPortFromSetting(3, "/nonexistent/ttyS2");
  PortOut(0x3F8 + UART_LCR, 0x03);  // another port's UART
  MachineDelay(6000);
  EXPECT_EQ(PlatformNotices().size(), notices_before);
}

TEST(TermiosSpeed, NearestStandardSpeedOfTheDivisor) {
  const std::pair<std::uint32_t, speed_t> cases[] = {
      {1047, B110}, {768, B150}, {384, B300}, {192, B600},  {96, B1200}, {48, B2400}, {24, B4800}, {12, B9600},
      {6, B19200},  {3, B38400}, {2, B57600}, {1, B115200}, {5, B19200}, {64, B1800}, {0, B50},    {65535, B50},
  };
  for (const auto& [divisor, speed] : cases) {
    SCOPED_TRACE(divisor);
    EXPECT_EQ(TermiosSpeed(divisor), speed);
  }
}

TEST(LinkSetting, MalformedValuesGetANoticeAndAnAbsentPort) {
  UseMemoryConsole();
  struct Case {
    const char* value;
    bool notice;
  };
  const Case cases[] = {
      {"none", false},
      {"tcp:127.0.0.1:8001", false},
      {"tcp:[::1]:8001", false},
      {"/dev/ttyUSB0", false},
      {"", true},
      {"tcp:host", true},
      {"tcp::8001", true},
      {"tcp:host:0", true},
      {"tcp:host:65536", true},
      {"tcp:host:80x", true},
      {"tcp:host:", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::size_t notices_before = PlatformNotices().size();
    HostPortFromSetting(4, c.value);
    EXPECT_EQ(PlatformNotices().size() > notices_before, c.notice);
    if (c.notice) {
      EXPECT_TRUE(NoticeMentions(notices_before, "METEOBCN_COM4"));
      EXPECT_TRUE(NoticeMentions(notices_before, "COM4 is absent"));
    }
  }
}

// A loopback TCP server standing in for a network TNC.
class TcpLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseMemoryConsole();
    StartSimulatedMachine({});
    StartPacing(false);  // the pseudo-terminals are looked at, nothing sleeps
    const LoopbackSocket server = OpenLoopback(Loopback::Listening);
    ASSERT_GE(server.fd, 0) << std::strerror(errno);
    listener_ = server.fd;
    setting_ = "tcp:127.0.0.1:" + std::to_string(server.port);
  }
  void TearDown() override {
    HostPorts()[1] = HostPort();
    if (connection_ >= 0) {
      ::close(connection_);
    }
    ::close(listener_);
  }
  bool Accept() {
    return RunUntil([&] {
      connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
      return connection_ >= 0;
    });
  }
  // The server's port bound without listening: every connect is refused until it listens.
  void Refuse() {
    ::close(listener_);
    const LoopbackSocket refusing = OpenLoopback(Loopback::Refusing);
    ASSERT_GE(refusing.fd, 0) << std::strerror(errno);
    listener_ = refusing.fd;
    setting_ = "tcp:127.0.0.1:" + std::to_string(refusing.port);
  }
  int listener_ = -1;
  int connection_ = -1;
  std::string setting_;
};

TEST_F(TcpLinkTest, BytesGoBothWaysAndAClosedConnectionIsRetried) {
  HostPorts()[1] = HostPortFromSetting(1, setting_.c_str());
  ProgramLine(Com1, 12, 0x03);
  ASSERT_TRUE(Accept());
  ASSERT_EQ(::send(connection_, "cmd:", 4, 0), 4);
  EXPECT_EQ(ReceiveThroughUart(Com1, 4), "cmd:");
  SendThroughUart(Com1, "MYCALL\r");
  EXPECT_EQ(ReadFd(connection_, 7), "MYCALL\r");

  const std::size_t notices_before = PlatformNotices().size();
  ::close(connection_);
  connection_ = -1;
  ASSERT_TRUE(RunUntil([&] { return NoticeMentions(notices_before, "connection closed by the other side"); }));
  PortOut(Com1 + UART_TX, 'x');  // vanishes, and does not kill the process with SIGPIPE
  EXPECT_NE(PortIn(Com1 + UART_LSR) & UART_LSR_THRE, 0);
  MachineDelay(5100);
  ASSERT_TRUE(Accept());
  SendThroughUart(Com1, "again");
  EXPECT_EQ(ReadFd(connection_, 5), "again");
  EXPECT_TRUE(NoticeMentions(notices_before, "COM1 (" + setting_ + "): open again"));
}

TEST_F(TcpLinkTest, ModemStatusFollowsTheConnection) {
  constexpr std::uint8_t Up = UART_MSR_DSR | UART_MSR_DCD;
  HostPorts()[1] = HostPortFromSetting(1, setting_.c_str());
  ProgramLine(Com1, 12, 0x03);
  ASSERT_TRUE(Accept());
  std::uint8_t seen = 0;
  ASSERT_TRUE(RunUntil([&] { return ((seen = PortIn(Com1 + UART_MSR)) & Up) == Up; }));

  ::close(connection_);
  connection_ = -1;
  ASSERT_TRUE(RunUntil([&] { return ((seen = PortIn(Com1 + UART_MSR)) & Up) == 0; }));
  EXPECT_EQ(seen & (UART_MSR_DDSR | UART_MSR_DDCD), UART_MSR_DDSR | UART_MSR_DDCD);
  MachineDelay(5100);
  ASSERT_TRUE(Accept());
  ASSERT_TRUE(RunUntil([&] { return ((seen = PortIn(Com1 + UART_MSR)) & Up) == Up; }));
  EXPECT_EQ(seen & UART_MSR_DDSR, UART_MSR_DDSR);
}

// A network serial server that is killed and started again, several times: while it is gone the
// connection is refused; each time it is back, the next retry connects and bytes go both ways.
TEST_F(TcpLinkTest, ServerKilledAndRestartedIsReconnectedEveryTime) {
  constexpr int Cycles = 5;
  // The server's port, taken again at each restart with SO_REUSEADDR, so that the closed
  // connections waiting out their TIME_WAIT do not hold it.
  std::uint16_t port = 0;
  const auto listen_at = [&port] {
    const LoopbackSocket server = OpenLoopback(Loopback::Listening, port, true);
    if (server.fd < 0) ADD_FAILURE() << "cannot listen: " << std::strerror(errno);
    port = server.port;
    return server.fd;
  };
  ::close(listener_);
  listener_ = listen_at();
  setting_ = "tcp:127.0.0.1:" + std::to_string(port);
  HostPorts()[1] = HostPortFromSetting(1, setting_.c_str());
  ProgramLine(Com1, 12, 0x03);
  ASSERT_TRUE(Accept());
  int recovered = 0;
  for (int cycle = 0; cycle < Cycles; ++cycle) {
    SCOPED_TRACE(cycle);
    const std::size_t notices_before = PlatformNotices().size();
    ::close(connection_);
    ::close(listener_);
    connection_ = -1;
    ASSERT_TRUE(RunUntil([&] { return NoticeMentions(notices_before, "connection closed by the other side"); }));
    MachineDelay(5100);  // a retry while the server is gone
    ASSERT_TRUE(RunUntil([&] { return NoticeMentions(notices_before, "Connection refused"); }));
    listener_ = listen_at();
    MachineDelay(5100);
    ASSERT_TRUE(Accept());
    const std::string in = "in" + std::to_string(cycle);
    const std::string out = "out" + std::to_string(cycle);
    ASSERT_EQ(::send(connection_, in.data(), in.size(), 0), static_cast<ssize_t>(in.size()));
    const bool received = ReceiveThroughUart(Com1, in.size()) == in;
    SendThroughUart(Com1, out);
    if (received && ReadFd(connection_, out.size()) == out) ++recovered;
    EXPECT_TRUE(RunUntil([&] { return NoticeMentions(notices_before, "COM1 (" + setting_ + "): open again"); }));
  }
  RecordProperty("recovered", recovered);
  EXPECT_EQ(recovered, Cycles);
}

TEST_F(TcpLinkTest, RefusedConnectionIsReported) {
  Refuse();
  const std::size_t notices_before = PlatformNotices().size();
  HostPorts()[1] = HostPortFromSetting(1, setting_.c_str());
  PortIn(Com1 + UART_LSR);
  EXPECT_TRUE(RunUntil([&] { return NoticeMentions(notices_before, "cannot connect: Connection refused"); }));
  EXPECT_NE(PortIn(Com1 + UART_LSR) & UART_LSR_THRE, 0);

  // The retries are refused for the same reason: nothing more is said, and never "open again".
  const std::size_t after_first = PlatformNotices().size();
  for (int retry = 0; retry < 3; ++retry) {
    MachineDelay(5100);
    ASSERT_TRUE(RunUntil([] { return !HostPorts()[1].IsOpen(); }));
  }
  EXPECT_EQ(PlatformNotices().size(), after_first) << PlatformNotices().back();
}

// A server away for two minutes: each retry is refused, and the link's state is three records,
// not two at each retry: connecting, down while it is away, up when it is back with the attempts
// that failed.
TEST_F(TcpLinkTest, AServerAwayIsOneDownRecordAndTheUpCountsTheRetries) {
  Refuse();
  link_states.clear();
  SetStatusTaker(KeepLinkState);
  HostPorts()[1] = HostPortFromSetting(1, setting_.c_str());
  PortIn(Com1 + UART_LSR);
  ASSERT_TRUE(RunUntil([] { return !HostPorts()[1].IsOpen(); }));
  for (int retry = 0; retry < 24; ++retry) {
    MachineDelay(5100);
    ASSERT_TRUE(RunUntil([] { return !HostPorts()[1].IsOpen(); }));
  }
  ASSERT_EQ(::listen(listener_, 4), 0);
  MachineDelay(5100);
  ASSERT_TRUE(Accept());
  ASSERT_TRUE(RunUntil([] {
    return std::any_of(link_states.begin(), link_states.end(),
                       [](const StatusRecord& record) { return record.state == StatusState::Up; });
  }));
  SetStatusTaker(nullptr);
  std::erase_if(link_states, [](const StatusRecord& record) { return record.kind != StatusKind::Link; });
  const std::string label = "COM1 (" + setting_ + ")";
  ASSERT_EQ(link_states.size(), 3u) << link_states.back().detail;
  EXPECT_EQ(link_states[0].state, StatusState::Connecting);
  EXPECT_EQ(link_states[1].state, StatusState::Down);
  EXPECT_EQ(link_states[1].detail, label + ": cannot connect: Connection refused");
  EXPECT_EQ(link_states[2].state, StatusState::Up);
  EXPECT_EQ(link_states[2].detail, label + "; 25 attempts failed before this");
}

TEST_F(TcpLinkTest, UnresolvableNameIsReported) {
  const ResolverInUse names(LoopbackNames({"no-such-host.invalid"}));
  const std::size_t notices_before = PlatformNotices().size();
  HostPorts()[1] = HostPortFromSetting(1, "tcp:no-such-host.invalid:4001");
  PortIn(Com1 + UART_LSR);  // the first access opens the link: the name is looked up on a thread
  EXPECT_TRUE(RunUntil([&] { return NoticeMentions(notices_before, "cannot resolve no-such-host.invalid"); }));
}

}  // namespace

// The station's port as the port can tell it: open, never sent to, and silent for 60 s of machine
// time. The time is announced, so a machine that jumps to its next event tells it on time.
namespace {

constexpr std::uint16_t Com2 = 0x2F8;
const std::string SilentStation = "COM1 (script): nothing received for 60 s: is the station on this port?";
const std::string SilentTnc = "COM2 (script): nothing received for 60 s: is the station on this port?";

class StationSilence : public ::testing::Test {
 protected:
  void SetUp() override {
    UseMemoryConsole();
    std::array<LinkScript, ComPortCount + 1> com{};
    com[1] = LinkScript{true, {{90'000, "x"}}, nullptr, {}};
    com[2] = LinkScript{true, {}, nullptr, {}};
    StartSimulatedMachine(com);
    StartPacing(false);
    opened_from_ns_ = MachineTimeNs();
    PortIn(Com1 + UART_LSR);  // both ports opened
    PortIn(Com2 + UART_LSR);
    opened_to_ns_ = MachineTimeNs();
    notices_before_ = PlatformNotices().size();
  }
  void TearDown() override { StartSimulatedMachine({}); }

  bool Told(const std::string& notice) const {
    return std::find(PlatformNotices().begin() + static_cast<long>(notices_before_), PlatformNotices().end(), notice) !=
           PlatformNotices().end();
  }

  std::size_t notices_before_ = 0;
  std::uint64_t opened_from_ns_ = 0;
  std::uint64_t opened_to_ns_ = 0;
};

TEST_F(StationSilence, SilentPortIsAProblemFromSixtySecondsUntilAByteComes) {
  PortOut(Com2 + UART_TX, 'x');  // COM2 is the TNC's
  // Announced, not found late.
  EXPECT_GE(HostPorts()[1].NextEventNs(), opened_from_ns_ + StationSilenceNs);
  EXPECT_LE(HostPorts()[1].NextEventNs(), opened_to_ns_ + StationSilenceNs);
  MachineDelay(59'900);
  EXPECT_FALSE(Told(SilentStation));
  MachineDelay(200);
  EXPECT_TRUE(Told(SilentStation));
  EXPECT_TRUE(PlatformProblemLasts(SilentStation));
  EXPECT_EQ(LatestPlatformProblem(), SilentStation);
  EXPECT_EQ(HostPorts()[1].NextEventNs(), 90'000'000'000u);  // only the script's byte is left
  MachineDelay(31'000);                                      // the byte at 90 s
  EXPECT_FALSE(PlatformProblemLasts(SilentStation));
}

TEST_F(StationSilence, PortTheProgramSendsToIsNeverTheStations) {
  PortOut(Com2 + UART_TX, 'x');  // the TNC is spoken to in its set-up
  MachineDelay(120'000);
  EXPECT_FALSE(Told(SilentTnc));
  EXPECT_EQ(HostPorts()[2].NextEventNs(), NoEventNs);
}

TEST_F(StationSilence, FirstByteSentEndsTheProblem) {
  MachineDelay(61'000);
  ASSERT_TRUE(PlatformProblemLasts(SilentTnc));
  PortOut(Com2 + UART_TX, 'x');
  MachineDelay(10);
  EXPECT_FALSE(PlatformProblemLasts(SilentTnc));
}

}  // namespace

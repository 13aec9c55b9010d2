// One TNC port on several paths: the TNC-2 model (or a real TNC with a listening model) and each
// path with its own connection, losses and status; APRS-IS with a list of servers, every address
// of a name, a dead connection found by its silence, the login answer read and the passcode
// masked. Servers are the test's own, on free loopback ports.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/tnc2/ax25.h"
#include "devices/tnc2/kiss.h"
#include "platform/host/aprs_is_framing.h"
#include "platform/host/host_port.h"
#include "platform/host/link_setting.h"
#include "platform/host/notice.h"
#include "platform/host/pacing.h"
#include "platform/host/status.h"
#include "platform/host/tcp_link.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/pc/uart_regs.h"
#include "sim/memory_console.h"
#include "sim/simulated_machine.h"
#include "tests/support/link_io.h"
#include "tests/support/name_resolver.h"

namespace {

constexpr std::uint16_t Com1 = Com1Base;
// Sent ahead of each set-up. Dialogue and TncSetUp then wait for a "cmd:" prompt before the first
// command. The literal holds no zero byte, so a string built from it keeps every byte.
const std::string WakeUp = "\x03\xFF\xC0\xFF\r";
// Compared byte for byte with the KISS frame and with the APRS-IS line. It has no colon and no CR,
// so InfoOf, which cuts at the first of each, returns it whole.
const std::string Beacon = "!4530.00N/00910.00E_270/004g006t050r000p000P000b10132h55";
// SetUp hands these digits to the program and TearDown searches for them in what the program
// showed, so no text a test sends for display may hold them by chance.
const std::string Passcode = "24680";

// Everything the program was shown, searched for the passcode at the end of each test.
std::string received_by_program;

// Reads the UART up to the wanted text and keeps the bytes for the search in TearDown. A test
// whose bytes must be part of that search has to read through here and not from the UART
// registers.
std::string Shown(const std::string& until) {
  const std::string got = ReceiveUntil(until);
  received_by_program += got;
  return got;
}

bool Said(const std::vector<std::string>& lines, std::size_t from, const std::string& words) {
  // The start is clamped to the list's length: with 3 lines and a start of 5 the range is empty
  // and the result false, where an unclamped iterator would point past the end.
  return std::any_of(lines.begin() + static_cast<long>(std::min(from, lines.size())), lines.end(),
                     [&](const std::string& line) { return line.find(words) != std::string::npos; });
}

// Lives outside the fixture because the status taker is a plain function with no object to store
// into. SetUp clears it before KeepStatus is installed, so a test sees its own records.
std::vector<StatusRecord> statuses;
void KeepStatus(const StatusRecord& record) { statuses.push_back(record); }

// Subject and state must match exactly, the detail by a part of it. The whole history since SetUp
// is searched, so a match says that the status was reported at some time, not that it is the
// latest one.
bool StatusSaid(const std::string& subject, StatusState state, const std::string& words) {
  return std::any_of(statuses.begin(), statuses.end(), [&](const StatusRecord& record) {
    return record.subject == subject && record.state == state && record.detail.find(words) != std::string::npos;
  });
}

using Server = TestServer;

// The info field of an APRS-IS packet line.
std::string InfoOf(const std::string& line) {
  const std::size_t colon = line.find(':');
  // For "A>B:hi\r\n" the colon is at 3 and the CR at 6, so 6 - 3 - 1 = 2 characters, "hi", are
  // taken. Without a CR the count becomes huge and substr stops at the end of the line. A line
  // with no colon gives "".
  return colon == std::string::npos ? "" : line.substr(colon + 1, line.find('\r') - colon - 1);
}

// Gives each test a fresh simulated machine with the port under test at index 1. What it changes
// is process-wide (environment, resolver, connect limits, status taker), so a setting added in a
// test needs its reset in TearDown.
class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    UseMemoryConsole();
    StartSimulatedMachine({});
    StartPacing(false);
    statuses.clear();
    received_by_program.clear();
    SetStatusTaker(KeepStatus);
    ::setenv("METEOBCN_APRSIS_PASSCODE", Passcode.c_str(), 1);
    // The two lists may already hold lines of earlier tests in the same process. Their lengths are
    // kept so that Notice and Journal search from here on.
    notices_before_ = PlatformNotices().size();
    journal_before_ = PlatformJournalLines().size();
  }
  void TearDown() override {
    // The test's servers were locals of its body and are already destroyed. The port is dropped
    // next, while KeepStatus is still installed, so a status reported on the way out is also
    // searched below.
    HostPorts()[1] = HostPort();
    SetStatusTaker(nullptr);
    SetNameResolver(SystemResolve);
    SetConnectLimits({});
    ::unsetenv("METEOBCN_APRSIS_PASSCODE");
    // The lists are searched from their beginning, not from the remembered lengths. EXPECT lets
    // the search go on after a hit, so one run names every line with the passcode in it.
    for (const std::string& line : PlatformNotices()) EXPECT_EQ(line.find(Passcode), std::string::npos) << line;
    for (const std::string& line : PlatformJournalLines()) EXPECT_EQ(line.find(Passcode), std::string::npos) << line;
    for (const StatusRecord& record : statuses) EXPECT_EQ(record.detail.find(Passcode), std::string::npos);
    EXPECT_EQ(received_by_program.find(Passcode), std::string::npos) << received_by_program;
  }
  void Attach(const std::string& setting) {
    HostPorts()[1] = HostPortFromSetting(1, setting.c_str());
    // With DLAB set, the first two registers take the speed divisor instead of data: 115200 / 12 =
    // 9600 baud. The last write, 0x03, clears DLAB again and selects 8 data bits, no parity and
    // one stop bit. Without it the bytes sent later would change the divisor.
    PortOut(Com1 + UART_LCR, UART_LCR_DLAB);
    PortOut(Com1 + UART_DLL, 12);
    PortOut(Com1 + UART_DLM, 0);
    PortOut(Com1 + UART_LCR, 0x03);
  }
  // The program's side of the dialogue with the TNC-2 model.
  void Dialogue() {
    // Each command waits for the prompt of the one before. CONV comes last and is not followed by
    // a wait, because converse mode gives no prompt.
    SendThroughUart(WakeUp);
    Shown("cmd:");
    for (const char* command : {"MYCALL IZ2XYZ-13", "UNPROTO APRS VIA WIDE2-1", "ECHO OFF"}) {
      SendThroughUart(std::string(command) + "\r");
      // An ASSERT in a helper leaves the helper, not the test: after a missing prompt the CONV
      // below is not sent, and the calling test goes on to its next check.
      ASSERT_NE(Shown("cmd:").find("cmd:"), std::string::npos) << command;
    }
    SendThroughUart("CONV\r");
  }
  // Logs in on the server just accepted: the login line, then the server's answer.
  void LogIn(Server& server, const std::string& answer = "verified") {
    // The 17 characters are "user " (5), the callsign (9) and " pa" (3). The comparison stops
    // before the passcode, so a failure message cannot print it.
    ASSERT_EQ(server.TakeLine().substr(0, 17), "user IZ2XYZ-13 pa");
    server.Put("# logresp IZ2XYZ-13 " + answer + ", server T2TEST\r\n");
  }
  // A line from any moment since SetUp counts. To prove that something happened a second time, a
  // test needs words that the first occurrence did not have.
  bool Notice(const std::string& words) const { return Said(PlatformNotices(), notices_before_, words); }
  bool Journal(const std::string& words) const { return Said(PlatformJournalLines(), journal_before_, words); }

  std::size_t notices_before_ = 0;
  std::size_t journal_before_ = 0;
};

TEST_F(Paths, SameInformationFieldOnBothPathsAndOneDownNeverHoldsTheOther) {
  Server kiss;
  Server aprs_is;
  const std::string kiss_element = "kiss:tcp:" + kiss.HostPort();
  const std::string aprs_is_element = "aprs-is:" + aprs_is.HostPort();
  Attach(kiss_element + "," + aprs_is_element);
  ASSERT_TRUE(kiss.Accept());
  Dialogue();
  ASSERT_TRUE(aprs_is.Accept()) << "the login waits for converse mode";
  LogIn(aprs_is);
  ASSERT_TRUE(RunUntil([&] { return Journal("logged in, verified, server T2TEST"); }));
  SendThroughUart(Beacon + "\r");
  const std::vector<tnc2::Packet> radio =
      KissPackets(kiss.Take([](const std::string& got) { return HoldsKissFrames(got, 1); }));
  ASSERT_EQ(radio.size(), 1u);
  EXPECT_EQ(radio[0].info, Beacon);
  EXPECT_EQ(InfoOf(aprs_is.TakeLine()), radio[0].info) << "APRS-IS merges only byte-identical copies";

  // What each path hears comes back named, and a prompt in it is none.
  const std::string heard = tnc2::MonitorLine({{"IK2XYZ", 0}, {"APRS", 0}, {}, "cmd:x"});
  const std::vector<std::uint8_t> frame =
      tnc2::KissDataFrame(tnc2::EncodeUiFrame({{"IK2XYZ", 0}, {"APRS", 0}, {}, "cmd:x"}));
  kiss.Put({frame.begin(), frame.end()});
  aprs_is.Put("IK2XYZ>APRS,TCPIP*:cmd:y\r\n");
  const std::string shown = Shown("CMD:y");
  EXPECT_NE(shown.find("[kiss] IK2XYZ>APRS:CMD:x\r\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[aprs-is] IK2XYZ>APRS,TCPIP*:CMD:y\r\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("cmd:"), std::string::npos);

  // The KISS TNC goes away: its loss is its own, counted; APRS-IS still gets the next beacon.
  kiss.Hang();
  ::close(kiss.listener);
  kiss.listener = -1;
  ASSERT_TRUE(RunUntil([&] { return Notice("KISS TNC tcp:" + kiss.HostPort() + ": lost"); }));
  EXPECT_TRUE(StatusSaid("COM1 " + kiss_element, StatusState::Down, "connection closed"));
  aprs_is.KeepAliveFor(300'000);
  SendThroughUart("second\r");
  EXPECT_EQ(InfoOf(aprs_is.TakeLine()), "second") << "after the 5 minutes the next line goes at once";
  // Lost whole while the link is down, or cut when a retry fails as it comes in: lost either way.
  ASSERT_TRUE(RunUntil([&] {
    return Notice("not connected; the packet IZ2XYZ-13>APRS,WIDE2-1 is lost (1 lost so far)") ||
           Notice("cannot connect: Connection refused; the packet being sent is lost (1 lost so far)");
  }));
  EXPECT_TRUE(HostPorts()[1].IsOpen());
  EXPECT_NE(PortIn(Com1 + UART_MSR) & UART_MSR_DSR, 0) << "a path's loss never reaches the modem lines";
  // The health the system reads: each path in the setting's order, up or not, and the loss.
  HostHealth health;
  HostPorts()[1].AddBeaconPaths(health);
  ASSERT_EQ(health.path_count, 2);
  EXPECT_EQ(health.paths[0].kind, BeaconPathKind::Tnc);
  EXPECT_FALSE(health.paths[0].up);
  EXPECT_EQ(health.paths[1].kind, BeaconPathKind::AprsIs);
  EXPECT_TRUE(health.paths[1].up);
  EXPECT_EQ(health.packets_lost, 1u);
  EXPECT_TRUE(StatusSaid("COM1 " + aprs_is_element, StatusState::Up,
                         "connected to " + aprs_is.HostPort() + " (127.0.0.1); logged in, verified, server T2TEST"));
}

TEST_F(Paths, AprsIsCopyGoesOnlyWithinThirtySecondsOfItsRadioCopy) {
  Server kiss;
  Server aprs_is;
  Attach("kiss:tcp:" + kiss.HostPort() + ",aprs-is:" + aprs_is.HostPort());
  ASSERT_TRUE(kiss.Accept());
  Dialogue();
  ASSERT_TRUE(aprs_is.Accept());
  LogIn(aprs_is);
  SendThroughUart("first\r");
  EXPECT_EQ(InfoOf(aprs_is.TakeLine()), "first");
  aprs_is.KeepAliveFor(120'000);
  SendThroughUart("two minutes on\r");  // would wait 180 s: dropped
  aprs_is.KeepAliveFor(160'000);
  SendThroughUart("twenty seconds before\r");  // waits 20 s: held
  ASSERT_TRUE(RunUntil([&] { return Journal("is held 20 s"); }));
  EXPECT_TRUE(Journal("is not sent: one packet per 300 s would hold it 17"));
  EXPECT_TRUE(Journal("longer than the 30 s in which it may follow its radio copy"));
  aprs_is.KeepAliveFor(21'000);
  EXPECT_EQ(InfoOf(aprs_is.TakeLine()), "twenty seconds before");
  EXPECT_EQ(KissPackets(kiss.Take([](const std::string& got) { return HoldsKissFrames(got, 3); })).size(), 3u)
      << "the radio has every line";
}

// The 5-minute rule of APRS-IS holds for each kind of packet: the telemetry's definitions and its
// report go out beside the beacon, and a report held for its own spacing neither waits for a
// beacon's nor takes the place of one held beside it.
TEST_F(Paths, AprsIsSpacesBeaconsAndTelemetryEachByItsKind) {
  Server aprs_is;
  Attach("aprs-is:" + aprs_is.HostPort());
  Dialogue();
  ASSERT_TRUE(aprs_is.Accept());
  LogIn(aprs_is);
  const std::string to = ":IZ2XYZ-13:";
  const std::vector<std::string> first = {Beacon,
                                          to + "PARM.Good,Bad,SetAge,Lost,Intvl,Batt,LowBt,TNC,IS,Wx,Arc,Out",
                                          to + "UNIT.frames,frames,min,lines,min,on,low,up,up,on,ok,err",
                                          to + "EQNS.0,2,0,0,1,0,0,1,0,0,1,0,0,1,0",
                                          to + "BITS.11111111,meteobcn",
                                          "T#000,180,000,000,000,010,00101100"};
  for (const std::string& line : first) SendThroughUart(line + "\r");
  std::string all = aprs_is.Take([&](const std::string& got) {
    return static_cast<std::size_t>(std::count(got.begin(), got.end(), '\n')) == first.size();
  });
  for (const std::string& line : first) {
    EXPECT_EQ(InfoOf(all), line) << "at once, in their order";
    all.erase(0, all.find('\n') + 1);
  }
  aprs_is.KeepAliveFor(120'000);
  SendThroughUart("T#001,180,000,000,000,010,00101100\r");
  aprs_is.KeepAliveFor(80'000);
  SendThroughUart(Beacon + "\r");
  aprs_is.KeepAliveFor(90'000);
  EXPECT_EQ(aprs_is.TakeNow().find("T#001"), std::string::npos) << "each waits for its own kind's 5 minutes";
  aprs_is.KeepAliveFor(12'000);
  const std::string sent = aprs_is.Take([](const std::string& got) { return got.find(Beacon) != std::string::npos; });
  EXPECT_NE(sent.find(":T#001,180,000,000,000,010,00101100\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find(":" + Beacon + "\r\n"), std::string::npos) << sent;
  EXPECT_FALSE(Journal("in place of the one held before"));
}

// A real TNC on a pseudo-terminal answers the set-up; a listening model mirrors its converse
// lines to APRS-IS.
TEST_F(Paths, HardwareTncAnswersAndItsConverseLinesAreMirroredToAprsIs) {
  // Non-blocking, so that serve_tnc can look for bytes and return at once when there are none.
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // The slave side cannot be opened before unlockpt, so its name is passed on after that call.
  // ptsname returns a buffer that a later call may overwrite, hence the copy into a string.
  const std::string slave = ::ptsname(master);
  Server aprs_is;
  Attach(slave + ",aprs-is:" + aprs_is.HostPort());
  // The scripted TNC: "cmd:" after each CR until CONV, then it takes lines.
  std::string tnc_got;
  bool converse = false;
  // There is no second thread: the TNC answers only while this is called, so each wait that
  // depends on it calls it from the RunUntil condition.
  const auto serve_tnc = [&] {
    char buffer[256];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      tnc_got += buffer[i];
      if (buffer[i] != '\r' || converse) continue;
      // Looks at the last five bytes each time a CR arrives. After "MYCALL IZ2XYZ-13\r" they are
      // "Z-13\r" and the prompt is sent; after "CONV\r" the flag stays set and no more prompts
      // follow. The size check comes first because size() - 5 would wrap around on a shorter text.
      converse = tnc_got.size() >= 5 && tnc_got.compare(tnc_got.size() - 5, 5, "CONV\r") == 0;
      if (!converse) {
        ASSERT_EQ(::write(master, "\r\ncmd:", 6), 6);
      }
    }
  };
  std::string program_got;
  // Sends a line, then serves both ends until the prompt is there. Without a prompt to wait for,
  // the condition is true on its first call, so the line may still be on its way when this
  // returns.
  const auto talk = [&](const std::string& line, bool prompt) {
    SendThroughUart(line);
    RunUntil([&] {
      serve_tnc();
      while ((PortIn(Com1 + UART_LSR) & UART_LSR_DR) != 0) program_got += static_cast<char>(PortIn(Com1 + UART_RX));
      return !prompt || program_got.find("cmd:") != std::string::npos;
    });
    // Everything up to the end of the prompt (4 characters) is removed, so the next command waits
    // for a prompt of its own and is not satisfied by this one.
    if (prompt) program_got.erase(0, program_got.find("cmd:") + 4);
  };
  talk(WakeUp, true);
  talk("MYCALL IZ2XYZ-13\r", true);
  talk("UNPROTO APRS VIA WIDE2-1\r", true);
  talk("CONV\r", false);
  ASSERT_TRUE(aprs_is.Accept()) << "the listening model saw converse mode";
  LogIn(aprs_is);
  talk(Beacon + "\r", false);
  // The talk call before this did not wait for the beacon to arrive, so the TNC is served here
  // until the whole line with its CR is in.
  RunUntil([&] {
    serve_tnc();
    return tnc_got.find(Beacon + "\r") != std::string::npos;
  });
  EXPECT_EQ(tnc_got.substr(tnc_got.size() - Beacon.size() - 1), Beacon + "\r");
  const std::string line = aprs_is.TakeLine();
  // The mirrored copy carries TCPIP* where the radio packet has the WIDE2-1 of UNPROTO. The
  // information field is the same on both.
  EXPECT_EQ(line, "IZ2XYZ-13>APRS,TCPIP*:" + Beacon + "\r\n");
  EXPECT_EQ(InfoOf(line), Beacon);
  // A terminal left with echo on would send the TNC's own prompts back to it, and they would show
  // up in these bytes.
  EXPECT_EQ(tnc_got.find("cmd:"), std::string::npos) << "nothing but the program's bytes reaches the real TNC";
  // The port goes before the master side, because closing the master hangs up the terminal that
  // the port has open.
  HostPorts()[1] = HostPort();
  ::close(master);
}

TEST_F(Paths, SilentServerIsClosedAfterTwoMinutesAndTheNextServerTried) {
  Server first;
  Server second;
  Attach("aprs-is:" + first.HostPort() + "|" + second.HostPort());
  Dialogue();
  ASSERT_TRUE(first.Accept());
  LogIn(first);
  // The server says nothing after the login: at 119 s the connection must still stand, and 2 s
  // later, at 121 s, the limit of 120 s has passed.
  MachineDelay(119'000);
  EXPECT_FALSE(Notice("nothing heard"));
  MachineDelay(2'000);
  ASSERT_TRUE(RunUntil([&] { return Notice("nothing heard for 120 s, the connection is dead; closed"); }));
  MachineDelay(5'100);
  ASSERT_TRUE(second.Accept()) << "the next server of the list";
  LogIn(second);
  // This is the first line of the test to go out, so the rule of one packet per 300 s does not
  // hold it back.
  SendThroughUart("after\r");
  EXPECT_EQ(InfoOf(second.TakeLine()), "after");
  EXPECT_FALSE(Journal("keepalive")) << "the server's keep-alives are no journal lines";
}

TEST_F(Paths, FirstServerRefusesTheSecondAnswers) {
  Server refusing(Loopback::Refusing);
  Server second;
  Attach("aprs-is:" + refusing.HostPort() + "|" + second.HostPort());
  Dialogue();
  // The last words are the system's text for ECONNREFUSED. The refusal arrives at once, so no
  // time-out has to pass before the notice.
  ASSERT_TRUE(RunUntil([&] { return Notice(refusing.HostPort() + ": cannot connect: Connection refused"); }));
  MachineDelay(5'100);
  ASSERT_TRUE(second.Accept());
  LogIn(second);
  ASSERT_TRUE(RunUntil([&] { return Journal("connected to " + second.HostPort() + " (127.0.0.1)"); }));
}

// A listener on 127.0.0.2 whose accept queue is full: it drops every further handshake, as a
// server that never answers does.
class Unanswering {
 public:
  Unanswering() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ResolvedAddress address = LoopbackAddress(2, 0);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address.address), address.length), 0);
    EXPECT_EQ(::listen(listener_, 0), 0);
    EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address.address), &address.length), 0);
    port = ntohs(reinterpret_cast<const sockaddr_in&>(address.address).sin_port);
    for (int& filler : fillers_) {
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(filler, reinterpret_cast<const sockaddr*>(&address.address), address.length);
    }
  }
  ~Unanswering() {
    for (const int filler : fillers_) ::close(filler);
    ::close(listener_);
  }
  Unanswering(const Unanswering&) = delete;
  Unanswering& operator=(const Unanswering&) = delete;

  std::uint16_t port = 0;

 private:
  int listener_ = -1;
  std::array<int, 4> fillers_{};
};

// A name whose first address never answers: the next is tried once the per-address time-out has
// passed by the machine's clock and the wall clock. On a simulated machine, whose clock is at the
// limit long before the wall clock, the wall clock decides; live, the two go together. The limit
// of the server is beyond the test's patience: only the address's can bring the next.
class FirstAddress : public Paths, public ::testing::WithParamInterface<bool> {};

TEST_P(FirstAddress, NeverAnsweringIsLeftForTheNext) {
  if (GetParam()) StartPacing(true);
  Unanswering dropping;
  Server good;
  SetNameResolver([first = LoopbackAddress(2, dropping.port), second = LoopbackAddress(1, good.port)](
                      const std::string& host, const std::string&) {
    return Resolution{{first, second}, host == "weather.example" ? "" : "unknown"};
  });
  SetConnectLimits({200'000'000, 120'000'000'000});
  Attach("aprs-is:weather.example:14580");
  Dialogue();
  ASSERT_TRUE(RunUntil([&] { return Journal("connected to weather.example:14580 (127.0.0.1)"); }));
  ASSERT_TRUE(good.Accept());
  LogIn(good);
  SendThroughUart("via the second address\r");
  EXPECT_EQ(InfoOf(good.TakeLine()), "via the second address");
}

INSTANTIATE_TEST_SUITE_P(Clocks, FirstAddress, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "Live" : "Simulated");
});

// A server that echoes what it gets: the login line comes back, with the passcode in it.
TEST_F(Paths, EchoedLoginShowsNoPasscode) {
  Server echoing;
  Attach("aprs-is:" + echoing.HostPort());
  Dialogue();
  ASSERT_TRUE(echoing.Accept());
  const std::string login = echoing.TakeLine();
  // The login really holds the passcode; otherwise the searches in TearDown would pass without
  // proving anything.
  ASSERT_NE(login.find(Passcode), std::string::npos);
  echoing.Put(login);
  echoing.Put("# invalid: " + login);
  // Three echoes are tried: the bare line, the line inside a comment, and the login inside a login
  // answer. The last 2 characters, CR and LF, are cut here so that the answer stays one line and
  // is read as such.
  echoing.Put("# logresp IZ2XYZ-13 unverified, server T2TEST (" + login.substr(0, login.size() - 2) + ")\r\n");
  const std::string shown = Shown("T2TEST");
  EXPECT_NE(shown.find("user IZ2XYZ-13 pass ***** vers meteobcn"), std::string::npos) << shown;
  ASSERT_TRUE(RunUntil([&] { return Notice("logged in unverified"); }));
  // TearDown looks for the passcode in every notice, journal line, status record and byte shown.
}

TEST_F(Paths, RefusedLoginWithAPasscodeIsALastingProblemAndWaitsAMinute) {
  Server server;
  const std::string label = "APRS-IS server " + server.HostPort();
  Attach("aprs-is:" + server.HostPort());
  Dialogue();
  ASSERT_TRUE(server.Accept());
  LogIn(server, "invalid");
  ASSERT_TRUE(RunUntil([&] { return Notice("the login was refused"); }));
  EXPECT_EQ(LatestPlatformProblem().substr(0, label.size()), label);
  server.Hang();
  ASSERT_TRUE(RunUntil([&] { return Notice("trying again every 60 s"); }));
  // 30 s into the minute no connection may be waiting. Another 31 s make 61 s, just past the
  // announced 60 s.
  MachineDelay(30'000);
  EXPECT_LT(::accept(server.listener, nullptr, nullptr), 0) << "not sooner than a minute";
  MachineDelay(31'000);
  ASSERT_TRUE(server.Accept());
  LogIn(server);
  // The problem outlived the lost connection and the wait. It takes an accepted login to clear it.
  ASSERT_TRUE(RunUntil([&] { return LatestPlatformProblem().empty(); }));
}

TEST(LinkList, ElementsAndTheirFaults) {
  UseMemoryConsole();
  const ResolverInUse names(LoopbackNames({"gone.example"}));
  struct Case {
    const char* value;
    const char* fault;  // nullptr: usable
  };
  const Case cases[] = {
      {"kiss:tcp:127.0.0.1:8001,aprs-is:rotate.aprs2.net:14580", nullptr},
      {"/dev/ttyUSB0,aprs-is:rotate.aprs2.net:14580", nullptr},
      {"tcp:10.0.0.5:4001,aprs-is:a.example:14580|b.example:14580", nullptr},
      {"aprs-is:a.example:14580|[2001:db8::1]:14580", nullptr},
      {"/dev/ttyUSB0,tcp:10.0.0.5:4001", "element 2 \"tcp:10.0.0.5:4001\": a list takes one device or tcp:"},
      {"kiss:tcp:127.0.0.1:8001,aprs-is:host", "element 2 \"aprs-is:host\": expected aprs-is:HOST:PORT"},
      {"kiss:tcp:127.0.0.1:8001,", "element 2 \"\": expected a device path"},
      {"none,kiss:tcp:127.0.0.1:8001", "element 1 \"none\": expected"},
      {"aprs-is:a.example:14580|b.example", "\"aprs-is:a.example:14580|b.example\": expected aprs-is:HOST:PORT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::size_t notices_before = PlatformNotices().size();
    HostPortFromSetting(2, c.value);
    const LinkSettingCheck check = CheckLinkSetting(2, c.value, false);
    EXPECT_EQ(check.usable, c.fault == nullptr) << check.line;
    if (c.fault != nullptr) {
      EXPECT_TRUE(Said(PlatformNotices(), notices_before, std::string("METEOBCN_COM2 ") + c.fault));
      EXPECT_NE(check.line.find(c.fault), std::string::npos) << check.line;
    } else {
      EXPECT_EQ(PlatformNotices().size(), notices_before) << PlatformNotices().back();
    }
  }
  const LinkSettingCheck station = CheckLinkSetting(1, "kiss:tcp:127.0.0.1:8001,aprs-is:a.example:14580", true);
  EXPECT_FALSE(station.usable);
  EXPECT_NE(station.line.find("a list of links serves the TNC's port only"), std::string::npos);
  EXPECT_EQ(CheckLinkSetting(2, "/dev/ttyUSB0,aprs-is:a.example:14580", false).line,
            "METEOBCN_COM2: the TNC on /dev/ttyUSB0, and APRS-IS, servers tried in order: a.example:14580 (the TNC "
            "answers the set-up; its converse lines are mirrored)");
  // Each server's name is looked at as a run would look it up: one that does not resolve is a warning.
  const LinkSettingCheck unknown = CheckLinkSetting(2, "aprs-is:a.example:14580|gone.example:14580", false);
  EXPECT_TRUE(unknown.usable);
  EXPECT_EQ(unknown.warnings, std::vector<std::string>{"the name gone.example does not resolve (Name or service not "
                                                       "known): the run keeps trying"});
}

// Addresses of a name as their family and last byte: "6:1" is ::1, "4:2" is 127.0.0.2.
ResolvedAddress Address(const std::string& code) {
  ResolvedAddress address;
  // Skips the family digit and the colon: "6:12" gives 12. The value has to fit one byte.
  const auto last = static_cast<std::uint8_t>(std::stoi(code.substr(2)));
  if (code[0] == '6') {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address.address);
    in6.sin6_family = AF_INET6;
    in6.sin6_addr.s6_addr[15] = last;
    address.length = sizeof in6;
  } else {
    auto& in = reinterpret_cast<sockaddr_in&>(address.address);
    in.sin_family = AF_INET;
    // The address is put together in host order and then turned to network order: 0x7F000000 | 2
    // is 127.0.0.2.
    in.sin_addr.s_addr = htonl(0x7F000000u | last);
    address.length = sizeof in;
  }
  return address;
}

// The reverse of Address, so that a failed comparison prints "6:1 4:1" instead of raw socket
// addresses.
std::string Codes(const std::vector<ResolvedAddress>& addresses) {
  std::string codes;
  for (const ResolvedAddress& address : addresses) {
    const bool v6 = address.address.ss_family == AF_INET6;
    const unsigned last = v6 ? reinterpret_cast<const sockaddr_in6&>(address.address).sin6_addr.s6_addr[15]
                             : ntohl(reinterpret_cast<const sockaddr_in&>(address.address).sin_addr.s_addr) & 0xFF;
    codes += std::string(codes.empty() ? "" : " ") + (v6 ? "6:" : "4:") + std::to_string(last);
  }
  return codes;
}

TEST(HappyEyeballs, FamiliesInTurnFromTheFirst) {
  struct Case {
    std::vector<std::string> given;
    const char* tried;
  };
  const Case cases[] = {
      {{"6:1", "6:2", "4:1", "4:2"}, "6:1 4:1 6:2 4:2"},
      {{"4:1", "6:1", "6:2", "6:3"}, "4:1 6:1 6:2 6:3"},
      {{"4:1", "4:2"}, "4:1 4:2"},
      {{"6:1"}, "6:1"},
      {{}, ""},
  };
  // The first address decides which family starts, then the families alternate, each in its given
  // order. Once one runs out the rest follow: 4:1 6:1 6:2 6:3 has a single IPv4 address and so
  // stays as it was.
  for (const Case& c : cases) {
    std::vector<ResolvedAddress> given;
    for (const std::string& code : c.given) given.push_back(Address(code));
    EXPECT_EQ(Codes(InterleaveFamilies(given)), c.tried);
  }
}

TEST(PasscodeMask, TheDigitsAndAnEchoedLoginWord) {
  struct Case {
    const char* line;
    const char* masked;
  };
  // Two rules meet here. The passcode is masked wherever it stands as a number of its own, but not
  // inside 1246801. The word after "pass" is masked in either case even if it is another number,
  // but "compass" does not count as that word. A star replaces each digit.
  const Case cases[] = {
      {"user N0CALL pass 24680 vers meteobcn 1.0", "user N0CALL pass ***** vers meteobcn 1.0"},
      {"# bad: USER N0CALL PASS 999 vers x", "# bad: USER N0CALL PASS *** vers x"},
      {"N0CALL>APRS:24680", "N0CALL>APRS:*****"},
      {"N0CALL>APRS:1246801 compass 3", "N0CALL>APRS:1246801 compass 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskPasscode(c.line, 24680), c.masked);
  // On APRS-IS, -1 is the public value for a login without a passcode, so hiding it would only
  // spoil the text.
  EXPECT_EQ(MaskPasscode("N0CALL>APRS:-1", -1), "N0CALL>APRS:-1") << "-1 is no secret";
}

}  // namespace

namespace {

// The program's side of a set-up with these command lines.
void TncSetUp(const std::vector<std::string>& commands) {
  // Like Dialogue, but with the caller's commands and without checking the answers: a missing
  // prompt shows up in the test's later checks. It leaves the TNC in converse mode, so a second
  // set-up has to leave that mode first.
  SendThroughUart(WakeUp);
  Shown("cmd:");
  for (const std::string& command : commands) {
    SendThroughUart(command + "\r");
    Shown("cmd:");
  }
  SendThroughUart("CONV\r");
}

// Nothing goes out with the power-on NOCALL, and APRS-IS gets no login with the samples' N0CALL,
// which the radio may carry; each refusal lasts until the callsign will do.
TEST_F(Paths, NoBeaconOrLoginWithAPlaceholderCallsign) {
  Server kiss;
  Server aprs_is;
  Attach("kiss:tcp:" + kiss.HostPort() + ",aprs-is:" + aprs_is.HostPort());
  ASSERT_TRUE(kiss.Accept());
  // MYCALL is left out, so the model still has its power-on callsign when the beacon is sent.
  TncSetUp({"UNPROTO APRS VIA WIDE2-1"});
  SendThroughUart(Beacon + "\r");
  ASSERT_TRUE(RunUntil([&] {
    return PlatformProblemLasts("KISS TNC tcp:" + kiss.HostPort() +
                                ": NOCALL is the TNC's power-on callsign: no "
                                "beacon goes out with it; set your callsign (MYCALL in METEOBCN.INI)");
  }));
  EXPECT_TRUE(Notice("NOCALL is the TNC's power-on callsign: no beacon goes out with it and no login is made"));
  // Looked at after the refusal is on record, so an empty result means that no frame was sent and
  // not that it was too early to look.
  EXPECT_FALSE(HoldsKissFrames(kiss.TakeNow(), 1));

  // This byte ends converse mode and brings the prompt back; until then the commands of the next
  // set-up would be sent as packets.
  SendThroughUart("\x03");
  Shown("cmd:");
  TncSetUp({"MYCALL N0CALL-13"});
  SendThroughUart("second\r");
  const std::vector<tnc2::Packet> radio =
      KissPackets(kiss.Take([](const std::string& got) { return HoldsKissFrames(got, 1); }));
  ASSERT_EQ(radio.size(), 1u);
  EXPECT_EQ(tnc2::CallsignText(radio[0].source), "N0CALL-13");
  // The text must stay equal to the one awaited above: a differing letter would make this check
  // pass even with the problem still there.
  EXPECT_FALSE(PlatformProblemLasts("KISS TNC tcp:" + kiss.HostPort() +
                                    ": NOCALL is the TNC's power-on callsign: no beacon goes out with it; set your "
                                    "callsign (MYCALL in METEOBCN.INI)"));
  EXPECT_TRUE(Notice("N0CALL-13 is the samples' placeholder: no beacon goes out with it and no login is made"));
  EXPECT_FALSE(aprs_is.Accept()) << "no login with the placeholder";

  SendThroughUart("\x03");
  Shown("cmd:");
  // The third callsign gets its login on the same port without a new Attach, which shows that the
  // refusals ended with their cause.
  TncSetUp({"MYCALL IZ2XYZ-13"});
  ASSERT_TRUE(aprs_is.Accept());
  LogIn(aprs_is);
}

}  // namespace

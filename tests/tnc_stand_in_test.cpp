// The TNC stand-ins behind a UART: the program's dialogue answered by the TNC-2 model, converse lines
// as KISS frames to a loopback KISS server or as lines to a loopback APRS-IS server, heard packets as
// monitor lines, and the transport lost and found again.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devices/tnc2/ax25.h"
#include "devices/tnc2/kiss.h"
#include "platform/host/aprs_is_framing.h"
#include "platform/host/host_port.h"
#include "platform/host/kiss_framing.h"
#include "platform/host/link_setting.h"
#include "platform/host/notice.h"
#include "platform/host/pacing.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/pc/uart_regs.h"
#include "sim/memory_console.h"
#include "sim/simulated_machine.h"
#include "tests/support/link_io.h"

namespace {

// Drives the host side of COM1 through the UART's registers and plays the far end itself, as a
// loopback TCP socket or the master end of a pseudo-terminal. A setting string given to
// HostPortFromSetting becomes the port in slot 1. Bytes then go in through SendThroughUart and
// come back through ReceiveUntil, while server_ or the master descriptor sees what leaves the
// host. Notices and journal lines pile up in lists, so a test notes a list's size before it acts
// and searches from there. The last tests call the framing, passcode and setting functions
// directly, with no UART between.
constexpr std::uint16_t Com1 = Com1Base;
// Built from a plain literal, which would end at the first zero byte; these bytes hold none.
// Strings further down that do hold one give their length to the constructor.
const std::string WakeUp = "\x03\xFF\xC0\xFF\r";
const std::string Beacon = "!4530.00N/00910.00E_270/004g006t050r000p000P000b10132h55";

// The program's side of the dialogue, each line after its prompt.
void Dialogue(const std::vector<std::string>& commands) {
  SendThroughUart(WakeUp);
  // A failed ASSERT returns from Dialogue alone, not from the test that called it, which goes on
  // with its next line.
  ASSERT_NE(ReceiveUntil("cmd:").find("cmd:"), std::string::npos);
  for (const std::string& command : commands) {
    // The next command waits for this one's prompt, so an answer cannot be taken for that of
    // another command.
    SendThroughUart(command + "\r");
    ASSERT_NE(ReceiveUntil("cmd:").find("cmd:"), std::string::npos) << command;
  }
  // No prompt is awaited here: the caller carries on in converse mode, where a line is something
  // to send and not a command.
  SendThroughUart("CONV\r");
}

// The caller passes the list's size from before the step under test, so an equal notice from
// earlier does not count. With nothing added since, the loop does not run and the answer is false.
// A part of a notice is enough to match.
bool NoticeSince(std::size_t from, const std::string& words) {
  for (std::size_t i = from; i < PlatformNotices().size(); ++i) {
    if (PlatformNotices()[i].find(words) != std::string::npos) return true;
  }
  return false;
}

// Searches the journal, a list apart from the notices. The held-packet test relies on that: it
// wants its message here and absent there.
bool JournalSince(std::size_t from, const std::string& words) {
  for (std::size_t i = from; i < PlatformJournalLines().size(); ++i) {
    if (PlatformJournalLines()[i].find(words) != std::string::npos) return true;
  }
  return false;
}

// A loopback TCP server: a KISS TNC or an APRS-IS server, as the test plays it.
class LoopbackServer : public ::testing::Test {
 protected:
  void SetUp() override {
    UseMemoryConsole();
    StartSimulatedMachine({});
    StartPacing(false);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // listening socket.
    ASSERT_GE(server_.listener, 0);
  }
  // The ports outlive the fixture. An empty port replaces the attached one here, before server_ is
  // destroyed, so the next test does not start with this one's link.
  void TearDown() override { HostPorts()[1] = HostPort(); }
  // Installs the port first and then programs the line as the program would, so the divisor and
  // line format reach the new port and not the one it replaced.
  void Attach(const std::string& setting) {
    HostPorts()[1] = HostPortFromSetting(1, setting.c_str());
    // With DLAB set, the next two writes reach the divisor latch, which shares its addresses with
    // other registers.
    PortOut(Com1 + UART_LCR, UART_LCR_DLAB);
    // The divisor divides 115200, so 12 gives 9600 baud.
    PortOut(Com1 + UART_DLL, 12);
    PortOut(Com1 + UART_DLM, 0);
    // Selects 8 data bits, no parity and one stop bit, and clears DLAB as well. Without that, the
    // bytes sent later would land in the divisor.
    PortOut(Com1 + UART_LCR, 0x03);
  }
  TestServer server_;
};

using KissServer = LoopbackServer;

std::string KissOf(const tnc2::Packet& packet) {
  // The string is built from iterators, not from a C string, because a KISS data frame for port 0
  // has a zero type byte.
  const std::vector<std::uint8_t> wire = tnc2::KissDataFrame(tnc2::EncodeUiFrame(packet));
  return {wire.begin(), wire.end()};
}

TEST_F(KissServer, DialogueAnsweredConverseLinesGoOutAsUiFrames) {
  Attach("kiss:tcp:" + server_.HostPort());
  ASSERT_TRUE(server_.Accept()) << "the KISS link connects at once";
  SendThroughUart(WakeUp);
  EXPECT_NE(ReceiveUntil("cmd:").find("cmd:"), std::string::npos);
  SendThroughUart("MYCALL N0CALL-13\r");
  // The answer names the call sign that was replaced. The default is spelt with the letter O, the
  // new one with the digit 0, so the two cannot be mixed up.
  EXPECT_NE(ReceiveUntil("cmd:").find("MYCALL was NOCALL\r\ncmd:"), std::string::npos);
  SendThroughUart("UNPROTO APWX VIA WIDE1-1,WIDE2-1\r");
  ReceiveUntil("cmd:");
  SendThroughUart("ECHO OFF\r");
  ReceiveUntil("cmd:");
  SendThroughUart("CONV\r" + Beacon + "\r");
  // TCP may deliver the frame in pieces, so Take gathers bytes until one whole frame is there, and
  // only then is it decoded.
  const std::vector<tnc2::Packet> sent =
      KissPackets(server_.Take([](const std::string& got) { return HoldsKissFrames(got, 1); }));
  // The flag beside each path entry tells whether that station has already repeated the packet. A
  // packet fresh from the program has it false in both.
  const tnc2::Packet expected{{"N0CALL", 13}, {"APWX", 0}, {{{"WIDE1", 1}, false}, {{"WIDE2", 1}, false}}, Beacon};
  // Comparing whole vectors also fails on an extra packet, or on a carriage return left in the
  // text.
  EXPECT_EQ(sent, std::vector<tnc2::Packet>{expected});
}

TEST_F(KissServer, HeardUiFramesAreMonitorLinesWhileMonitorIsOn) {
  Attach("kiss:tcp:" + server_.HostPort());
  ASSERT_TRUE(server_.Accept());
  Dialogue({"MYCALL N0CALL", "ECHO OFF"});
  // The first path entry is marked as repeated and the second is not, which gives one star in the
  // monitor line, after IR2UFV. Stations with SSID 0 are shown without a suffix.
  const tnc2::Packet heard{{"IK2XYZ", 9}, {"APRS", 0}, {{{"IR2UFV", 0}, true}, {{"WIDE2", 1}, false}}, ">status"};
  const std::size_t notices_before = PlatformNotices().size();
  // A frame cut across two sends, then garbage, then a connected-mode frame that is dropped.
  const std::string frame = KissOf(heard);
  // Nine bytes end inside the address field, so the decoder has to keep a half-read frame until
  // the rest arrives.
  server_.Put(frame.substr(0, 9));
  MachineDelay(20);  // the first piece is read alone
  server_.Put(frame.substr(9) + "garbage" + std::string("\xC0\x00\x01\x02\xC0", 5));
  EXPECT_EQ(ReceiveUntil("\r\n"), "IK2XYZ-9>APRS,IR2UFV*,WIDE2-1:>status\r\n");
  EXPECT_TRUE(RunUntil([&] { return NoticeSince(notices_before, "1 frame dropped so far (the last: too short)"); }));

  SendThroughUart("\x03");
  ReceiveUntil("cmd:");
  SendThroughUart("MONITOR OFF\r");
  ReceiveUntil("cmd:");
  server_.Put(frame);
  MachineDelay(20);
  // Entering converse mode and leaving it at once brings up a fresh prompt. The text before that
  // prompt is where a heard line would have shown, so its absence can be checked.
  SendThroughUart("CONV\r\x03");
  EXPECT_EQ(ReceiveUntil("cmd:").find("IK2XYZ"), std::string::npos) << "nothing heard is passed on with MONITOR OFF";
}

// A frame heard while the program is still in its set-up (here right after 1 MiB of junk) would
// be written among the dialogue's answers, which scroll it out of the three rows of the TNC window
// at once: it comes once the set-up is over, in converse mode.
TEST_F(KissServer, FrameHeardDuringTheSetUpComesInConverseMode) {
  Attach("kiss:tcp:" + server_.HostPort());
  ASSERT_TRUE(server_.Accept());
  SendThroughUart(WakeUp);
  ReceiveUntil("cmd:");
  std::string junk(1 << 20, '\0');
  // A fixed seed makes the junk the same in each run, so a failure can be repeated.
  std::uint32_t state = 12345;
  for (char& c : junk) {
    // Unsigned arithmetic wraps modulo 2^32 by definition. The top byte is taken because the low
    // bits of such a generator repeat after a short period.
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  const tnc2::Packet heard{{"IK2XYZ", 9}, {"APRS", 0}, {}, ">after the junk"};
  const std::string wire = junk + KissOf(heard);
  for (std::size_t sent = 0; sent < wire.size();) {
    // The junk may exceed what the socket buffers hold. MSG_DONTWAIT returns at once when they are
    // full; sent then stays where it was, and the delay gives the reader time before the same
    // bytes are offered again.
    const ssize_t n = ::send(server_.connection, wire.data() + sent, wire.size() - sent, MSG_DONTWAIT);
    if (n > 0) sent += static_cast<std::size_t>(n);
    MachineDelay(1);
  }
  MachineDelay(50);
  SendThroughUart("MYCALL N0CALL\r");
  // Echo is still on here, so the command itself comes back first. Comparing the whole text means
  // that a heard line anywhere in it fails the test.
  EXPECT_EQ(ReceiveUntil("cmd:"), "MYCALL N0CALL\r\nMYCALL was NOCALL\r\ncmd:") << "no heard line in the set-up";
  SendThroughUart("CONV\r");
  EXPECT_EQ(ReceiveUntil(">after the junk"), "CONV\r\nIK2XYZ-9>APRS:>after the junk\r\n");
}

// A line sent while the server is away waits for it, and goes first when it is back.
TEST_F(KissServer, ServerThatGoesAwayIsReconnectedEveryFiveSeconds) {
  Attach("kiss:tcp:" + server_.HostPort());
  ASSERT_TRUE(server_.Accept());
  Dialogue({"MYCALL N0CALL", "ECHO OFF"});
  const std::size_t notices_before = PlatformNotices().size();
  const std::size_t journal_before = PlatformJournalLines().size();
  server_.Hang();
  ASSERT_TRUE(RunUntil([&] { return NoticeSince(notices_before, "connection closed by the other side"); }));
  EXPECT_TRUE(NoticeSince(notices_before, "KISS TNC tcp:" + server_.HostPort() + ": lost:"));
  EXPECT_TRUE(NoticeSince(notices_before, "trying again every 5 s"));
  SendThroughUart("while away\r");
  // The destination is APRS because this dialogue sent no UNPROTO. Waiting for the journal line
  // makes sure that the text is queued before converse mode is left.
  EXPECT_TRUE(
      RunUntil([&] { return JournalSince(journal_before, "N0CALL>APRS waits for the connection, 60 s at most"); }));

  // The stand-in still answers the program while its server is away.
  SendThroughUart("\x03");
  EXPECT_NE(ReceiveUntil("cmd:").find("cmd:"), std::string::npos);
  SendThroughUart("CONV\r");
  // A little more than the 5 s between attempts, so one falls due, and far less than the 60 s for
  // which the waiting line is kept.
  MachineDelay(5100);
  ASSERT_TRUE(server_.Accept());
  EXPECT_TRUE(RunUntil([&] { return NoticeSince(notices_before, "connected again"); }));
  SendThroughUart("back\r");
  const std::vector<tnc2::Packet> sent =
      KissPackets(server_.Take([](const std::string& got) { return HoldsKissFrames(got, 2); }));
  // Fatal, because the next lines index both packets.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].info, "while away");
  EXPECT_EQ(sent[1].info, "back");
  // The notice about the connection says "lost:" and so does not match; these words would tell of
  // a line given up.
  EXPECT_FALSE(NoticeSince(notices_before, "is lost"));
  EXPECT_TRUE(HostPorts()[1].IsOpen()) << "the UART never saw the transport fail";
}

TEST_F(KissServer, NoServerAtStartIsSaidOnceAndTheDialogueStillWorks) {
  const LoopbackSocket refusing = OpenLoopback(Loopback::Refusing);
  ASSERT_GE(refusing.fd, 0) << std::strerror(errno);
  const std::string setting = "kiss:tcp:127.0.0.1:" + std::to_string(refusing.port);
  ::close(server_.listener);
  // Takes the place of the closed listener, so that listen and Accept below work on the very port
  // the setting names.
  server_.listener = refusing.fd;

  const std::size_t notices_before = PlatformNotices().size();
  Attach(setting);
  SendThroughUart(WakeUp);
  EXPECT_NE(ReceiveUntil("cmd:").find("cmd:"), std::string::npos);
  EXPECT_TRUE(RunUntil([&] { return NoticeSince(notices_before, "cannot connect: Connection refused"); }));
  const std::size_t after_first = PlatformNotices().size();
  // Eleven seconds cover two more attempts at 5 s each, and neither may add a notice.
  MachineDelay(11000);
  EXPECT_EQ(PlatformNotices().size(), after_first) << PlatformNotices().back();

  // A server that starts listening later is found by the next attempt.
  ASSERT_EQ(::listen(server_.listener, 4), 0);
  MachineDelay(5100);
  ASSERT_TRUE(server_.Accept());
  // substr(5) drops the five characters of "kiss:", which leaves the tcp: form that the notice
  // uses.
  EXPECT_TRUE(RunUntil([&] { return NoticeSince(after_first, "KISS TNC " + setting.substr(5) + ": connected"); }));
  // Nothing was connected before, so the wording must differ from that of a link regained.
  EXPECT_FALSE(NoticeSince(after_first, "connected again"));
}

// A serial KISS TNC: the slave end of a pseudo-terminal, at the speed the program programs.
TEST(KissSerial, FramesOnThePseudoTerminalAtTheProgrammedSpeed) {
  UseMemoryConsole();
  StartSimulatedMachine({});
  StartPacing(false);
  // Without O_NONBLOCK the read in the polling loop below would block while nothing has been sent.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(master, 0);
  // The slave end can be opened only after grantpt and unlockpt, so both come before its name is
  // put to use.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // ptsname returns a buffer that a later call may overwrite, so the name is copied into a string.
  const std::string slave = ::ptsname(master);
  HostPorts()[1] = HostPortFromSetting(1, ("kiss:" + slave).c_str());
  PortOut(Com1 + UART_LCR, UART_LCR_DLAB);
  PortOut(Com1 + UART_DLL, 48);  // 2400 baud
  PortOut(Com1 + UART_DLM, 0);
  PortOut(Com1 + UART_LCR, 0x03);
  Dialogue({"MYCALL N0CALL-2", "ECHO OFF"});
  SendThroughUart("hello\r");
  std::string wire;
  // wire keeps what earlier polls read, so a frame in several pieces still adds up. The result of
  // RunUntil is not looked at: if no frame came, the size check below fails.
  RunUntil([&] {
    char buffer[256];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) wire.append(buffer, static_cast<std::size_t>(n));
    return HoldsKissFrames(wire, 1);
  });
  const std::vector<tnc2::Packet> sent = KissPackets(wire);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(tnc2::MonitorLine(sent[0]), "N0CALL-2>APRS:hello");

  // Terminal settings belong to the terminal and not to a descriptor, so a second one, opened on
  // the slave, reads the speed the port has set.
  const int probe = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(probe, 0);
  termios tio{};
  ASSERT_EQ(::tcgetattr(probe, &tio), 0);
  EXPECT_EQ(::cfgetospeed(&tio), B2400);
  ::close(probe);

  const std::string heard = KissOf({{"IK2XYZ", 0}, {"N0CALL", 2}, {}, "?"});
  ASSERT_EQ(::write(master, heard.data(), heard.size()), static_cast<ssize_t>(heard.size()));
  EXPECT_EQ(ReceiveUntil("\r\n"), "IK2XYZ>N0CALL-2:?\r\n");
  // The port lets go of the slave before the master is closed.
  HostPorts()[1] = HostPort();
  ::close(master);
}

using AprsIsServer = LoopbackServer;

// A passcode no test line contains by chance.
const std::string Passcode = "23456";

TEST_F(AprsIsServer, LogsInAfterTheDialogueAndSendsOneLinePerFiveMinutes) {
  ::setenv("METEOBCN_APRSIS_PASSCODE", Passcode.c_str(), 1);
  const std::size_t notices_before = PlatformNotices().size();
  const std::size_t journal_before = PlatformJournalLines().size();
  // The passcode must be read during this call, since the variable is removed right after it and
  // the login below still carries the value.
  Attach("aprs-is:" + server_.HostPort());
  ::unsetenv("METEOBCN_APRSIS_PASSCODE");
  SendThroughUart(WakeUp);
  // Gathers what the program receives, so that the end of the test can check it for the passcode.
  std::string to_program = ReceiveUntil("cmd:");
  for (const char* command : {"MYCALL CW0001", "UNPROTO APRS VIA WIDE2-1", "ECHO OFF"}) {
    SendThroughUart(std::string(command) + "\r");
    to_program += ReceiveUntil("cmd:");
  }
  MachineDelay(1000);
  // A negative result means that no connection is waiting on the listener.
  EXPECT_LT(::accept(server_.listener, nullptr, nullptr), 0)
      << "no login before converse mode: MYCALL is not known yet";
  SendThroughUart("CONV\r");
  ASSERT_TRUE(server_.Accept());
  server_.Put("# aprsc 2.1.19\r\n");
  EXPECT_EQ(server_.Take([](const std::string& got) { return got.find('\n') != std::string::npos; }),
            "user CW0001 pass " + Passcode + " vers meteobcn " METEOBCN_VERSION "\r\n");
  server_.Put("# logresp CW0001 unverified, server T2TEST\r\n");
  to_program += ReceiveUntil("logresp");
  EXPECT_NE(to_program.find("# aprsc 2.1.19\r\n# logresp CW0001 unverified"), std::string::npos);
  EXPECT_TRUE(RunUntil([&] { return NoticeSince(notices_before, "logged in unverified"); }));

  SendThroughUart("first\r");
  // The path given with UNPROTO does not go to the server: WIDE2-1 gives way to TCPIP*.
  EXPECT_EQ(server_.Take([](const std::string& got) { return got.find('\n') != std::string::npos; }),
            "CW0001>APRS,TCPIP*:first\r\n");
  // One packet is held at a time. The third line takes the place of the second, which is why only
  // "third" comes out later.
  SendThroughUart("second\r");
  SendThroughUart("third\r");
  server_.Put("# keepalive\r\n");  // the server's keep-alives come through meanwhile
  to_program += ReceiveUntil("keepalive");
  // 290 s here and 10 s further down make up the 300 s, so the packet is tested shortly before and
  // at the end of the hold.
  server_.KeepAliveFor(290'000);
  EXPECT_EQ(server_.TakeNow(), "") << "held: 5 minutes have not passed";
  EXPECT_TRUE(JournalSince(journal_before, "APRS-IS server " + server_.HostPort() +
                                               ": the packet CW0001>APRS,TCPIP* is held 300 s (one packet per 300 s), "
                                               "in place of the one held before"));
  EXPECT_FALSE(NoticeSince(notices_before, "held")) << "a held packet is no notice";
  server_.KeepAliveFor(10'000);
  EXPECT_EQ(server_.Take([](const std::string& got) { return got.find('\n') != std::string::npos; }),
            "CW0001>APRS,TCPIP*:third\r\n");

  EXPECT_EQ(to_program.find(Passcode), std::string::npos);
  for (const std::string& notice : PlatformNotices()) EXPECT_EQ(notice.find(Passcode), std::string::npos) << notice;
}

TEST(KissFraming, DroppedFramesAreSaidAtTheFirstAndAtEachPowerOfTen) {
  UseMemoryConsole();
  KissFraming framing("KISS TNC test");
  // The explicit length is needed because the second byte is zero.
  const std::string too_short("\xC0\x00\x41\x42\xC0", 5);  // addresses cut short
  const std::size_t notices_before = PlatformNotices().size();
  for (int frame = 1; frame <= 100; ++frame) {
    EXPECT_EQ(framing.Decode({reinterpret_cast<const std::uint8_t*>(too_short.data()), too_short.size()}), "");
  }
  EXPECT_EQ(framing.Dropped(), 100u);
  // One hundred drops give three notices, at 1, 10 and 100. The check is fatal because the next
  // line indexes the first of them.
  ASSERT_EQ(PlatformNotices().size() - notices_before, 3u);
  EXPECT_EQ(PlatformNotices()[notices_before], "KISS TNC test: 1 frame dropped so far (the last: too short)");
  EXPECT_TRUE(NoticeSince(notices_before + 1, "10 frames dropped so far"));
  EXPECT_TRUE(NoticeSince(notices_before + 2, "100 frames dropped so far"));
}

// A multi-port TNC hands up what each of its radios heard: only port 0 is the program's.
TEST(KissFraming, DataFramesOfOtherPortsAreNotShown) {
  UseMemoryConsole();
  KissFraming framing("KISS TNC test");
  const tnc2::Packet heard{{"IK2XYZ", 0}, {"APRS", 0}, {}, "?"};
  // The port is the upper half of the KISS type byte, so 15 is the highest there is.
  for (const std::uint8_t port : {1, 2, 15}) {
    const std::vector<std::uint8_t> frame = tnc2::KissDataFrame(tnc2::EncodeUiFrame(heard), port);
    // int{port} prints a number; a std::uint8_t would be streamed as a character.
    EXPECT_EQ(framing.Decode(frame), "") << "port " << int{port};
  }
  EXPECT_EQ(framing.Decode(tnc2::KissDataFrame(tnc2::EncodeUiFrame(heard))), "IK2XYZ>APRS:?\r\n");
  EXPECT_EQ(framing.Dropped(), 0u) << "not ours is not dropped";
}

TEST(AprsIsFraming, ReconnectPauseGrowsFromFiveToSixtySeconds) {
  const AprsIsFraming framing("APRS-IS server test", -1);
  // The pause doubles from 5 s: 5, 10, 20, 40. The next would be 80 and is held at 60, as are
  // those after it.
  const std::uint64_t expected_s[] = {5, 10, 20, 40, 60, 60, 60};
  for (int failures = 1; failures <= 7; ++failures) {
    EXPECT_EQ(framing.ReconnectPauseNs(failures), expected_s[failures - 1] * 1'000'000'000) << failures;
  }
}

TEST(AprsIsPasscode, NumbersFromTheEnvironmentAndNoEchoOfABadOne) {
  UseMemoryConsole();
  struct Case {
    const char* value;
    int passcode;
    bool notice;
  };
  // An unset variable, given as nullptr, silently means -1, while an empty one is refused with a
  // notice. -1 is the one negative value taken and 32767 the highest; a leading blank or a
  // trailing letter is refused too.
  const Case cases[] = {{nullptr, -1, false}, {"-1", -1, false},        {"0", 0, false}, {"32767", 32767, false},
                        {"32768", -1, true},  {"12a45", -1, true},      {"", -1, true},  {"-2", -1, true},
                        {" 123", -1, true},   {"99999999999", -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    const std::size_t notices_before = PlatformNotices().size();
    EXPECT_EQ(AprsIsPasscode(c.value), c.passcode);
    EXPECT_EQ(PlatformNotices().size() > notices_before, c.notice);
    EXPECT_EQ(ParseAprsIsPasscode(c.value).has_value(), !c.notice) << "--check takes what the login takes";
    // The nullptr case has notice false, so the && stops before it is dereferenced. The empty text
    // is left out because find would report it in any notice.
    if (c.notice && *c.value != '\0') {
      EXPECT_FALSE(NoticeSince(notices_before, c.value));
    }
  }
}

TEST(LinkSetting, StandInKindsAndTheirMalformedForms) {
  UseMemoryConsole();
  struct Case {
    const char* value;
    bool notice;
  };
  const Case cases[] = {
      {"kiss:tcp:127.0.0.1:8001", false},
      {"kiss:/dev/ttyUSB0", false},
      {"kiss:/tmp/kisstnc", false},  // Dire Wolf's -p link, wherever it is
      {"aprs-is:rotate.aprs2.net:14580", false},
      {"kiss:tcp:host", true},
      {"kiss:/dev/", true},
      {"kiss:ttyUSB0", true},
      {"kiss:", true},
      {"aprs-is:host", true},
      {"aprs-is:host:0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::size_t notices_before = PlatformNotices().size();
    // Nothing here makes sure that the hosts and devices named exist, so a notice has to come from
    // the form of the setting alone. The returned port is dropped.
    HostPortFromSetting(3, c.value);
    EXPECT_EQ(PlatformNotices().size() > notices_before, c.notice);
    if (c.notice) {
      EXPECT_TRUE(NoticeSince(notices_before, "COM3 is absent"));
    }
  }
}

}  // namespace

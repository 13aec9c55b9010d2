/*
 * Works both ends of a link by polling: the waits go through RunUntil, which advances the machine
 * while it watches the wall clock. TestServer holds one connection at a time, and Accept must
 * succeed before Put or a Take can use it. What it reads gathers in received_ until a Take hands
 * it all over and empties it.
 */
#include "tests/support/link_io.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "devices/tnc2/ax25.h"
#include "devices/tnc2/kiss.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/pc/uart_regs.h"
#include "tests/support/loopback.h"
#include "tests/support/time_scale.h"

bool RunUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(3));
  while (std::chrono::steady_clock::now() < deadline) {
    // Tested before each step, so a condition that already holds costs no machine time.
    if (done()) return true;
    MachineDelay(1);
  }
  return false;
}

std::string ReceiveUntil(const std::string& until) {
  constexpr unsigned QuietMs = 50;
  std::string got;
  std::size_t seen = 0;
  unsigned quiet_ms = 0;
  RunUntil([&] {
    while ((PortIn(Com1Base + UART_LSR) & UART_LSR_DR) != 0) got += static_cast<char>(PortIn(Com1Base + UART_RX));
    // RunUntil calls this once per millisecond of machine time, so passes count as milliseconds.
    // If the last byte comes in pass 14, quiet_ms is 0 there and reaches 50 in pass 64.
    quiet_ms = got.size() == seen ? quiet_ms + 1 : 0;
    seen = got.size();
    return got.find(until) != std::string::npos && quiet_ms >= QuietMs;
  });
  return got;
}

void SendThroughUart(const std::string& bytes) {
  for (const char c : bytes) {
    ASSERT_TRUE(RunUntil([] { return (PortIn(Com1Base + UART_LSR) & UART_LSR_THRE) != 0; }));
    PortOut(Com1Base + UART_TX, static_cast<std::uint8_t>(c));
  }
}

TestServer::TestServer(Loopback kind) {
  const LoopbackSocket socket = OpenLoopback(kind);
  // EXPECT, because the ASSERT macros return from the function and cannot be used in a
  // constructor.
  EXPECT_GE(socket.fd, 0) << std::strerror(errno);
  listener = socket.fd;
  port = socket.port;
}

TestServer::TestServer() : TestServer(Loopback::Listening) {}

TestServer::~TestServer() {
  Hang();
  if (listener >= 0) ::close(listener);
}

bool TestServer::Accept() {
  Hang();
  // The listener does not block: accept4 gives -1 until a client connects. The connection is made
  // non-blocking too, so that Read returns at once when nothing waits.
  return RunUntil([&] { return (connection = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; });
}

void TestServer::Hang() {
  if (connection >= 0) ::close(connection);
  connection = -1;
}

void TestServer::Put(const std::string& bytes) const {
  // With MSG_NOSIGNAL a peer that has closed gives a failed assertion instead of a SIGPIPE that
  // ends the test program.
  ASSERT_EQ(::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

void TestServer::Read() {
  char buffer[512];
  const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
  if (n > 0) received_.append(buffer, static_cast<std::size_t>(n));
}

std::string TestServer::Take(const std::function<bool(const std::string&)>& done) {
  RunUntil([&] {
    Read();
    return done(received_);
  });
  // Takes everything, including bytes after the part that satisfied done: two lines that arrive
  // together come out of one TakeLine.
  return std::exchange(received_, {});
}

std::string TestServer::TakeLine() {
  return Take([](const std::string& got) { return got.find('\n') != std::string::npos; });
}

std::string TestServer::TakeNow() {
  Read();
  return std::exchange(received_, {});
}

void TestServer::KeepAliveFor(unsigned ms) {
  for (unsigned passed = 0; passed < ms; passed += 20'000) {
    Put("# keepalive\r\n");
    // For 50,000 ms the comments go out at 0, 20,000 and 40,000, and the last delay is 10,000.
    MachineDelay(std::min(20'000u, ms - passed));
  }
}

std::vector<tnc2::Packet> KissPackets(const std::string& wire) {
  std::vector<tnc2::Packet> packets;
  tnc2::KissDecoder decoder;
  for (const char c : wire) {
    if (decoder.Take(static_cast<std::uint8_t>(c)) != tnc2::KissDecoder::Event::DataFrame) continue;
    const tnc2::DecodedFrame frame = tnc2::DecodeUiFrame(decoder.Data());
    EXPECT_EQ(frame.problem, tnc2::FrameProblem::None);
    packets.push_back(frame.packet);
  }
  return packets;
}

bool HoldsKissFrames(const std::string& wire, std::size_t count) {
  std::size_t fends = 0;
  for (const char c : wire) fends += static_cast<std::uint8_t>(c) == tnc2::KissFend;
  // Counts an opening and a closing FEND for each frame, so two frames need four.
  return fends >= 2 * count;
}

// Both ends of a link under test: the program's side of COM1's UART, and a loopback server of the
// test's own (a KISS TNC, an APRS-IS server) that records what it gets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/tnc2/packet.h"
#include "tests/support/loopback.h"

constexpr std::uint16_t Com1Base = 0x3F8;

// Runs machine time until done() holds, for at most three seconds of wall time (the kernel moves
// loopback and pseudo-terminal data on its own schedule).
bool RunUntil(const std::function<bool()>& done);
// What COM1's UART receives until it holds `until` and then falls quiet for 50 ms of machine time
// (the UART delivers at its line speed, so a long answer takes a while), or three seconds pass.
std::string ReceiveUntil(const std::string& until);
// Each byte through COM1's transmitter, as soon as it takes one.
void SendThroughUart(const std::string& bytes);

// The UI frames in what a KISS server received, decoded (each checked for a fault).
std::vector<tnc2::Packet> KissPackets(const std::string& wire);
// Whether what a KISS server received holds count whole frames, by their FENDs.
bool HoldsKissFrames(const std::string& wire, std::size_t count);

class TestServer {
 public:
  // Listening on a free loopback port, or Refusing: bound without listening.
  explicit TestServer(Loopback kind);
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port); }
  // Takes the next connection (closing the one before), within three seconds.
  bool Accept();
  void Hang();
  void Put(const std::string& bytes) const;
  // Everything received until done(received) holds (or three seconds pass).
  std::string Take(const std::function<bool(const std::string&)>& done);
  std::string TakeLine();
  // What has arrived so far, without waiting.
  std::string TakeNow();
  // An APRS-IS server's "#" comment every 20 s for ms of machine time, as the servers keep a
  // connection alive.
  void KeepAliveFor(unsigned ms);

  int listener = -1;
  int connection = -1;
  std::uint16_t port = 0;

 private:
  void Read();
  std::string received_;
};

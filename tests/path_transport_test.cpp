// A packet path hands each KISS frame or APRS-IS line to its transport whole and reads a descriptor
// only when poll(2) reported it; a descriptor link writes a block in one call, holding what the
// descriptor does not take until it is writable. An APRS-IS path across its transport's losses:
// the held packet, the reconnect pause, a cut line, a waiting packet lost.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "devices/tnc2/command_interpreter.h"
#include "platform/host/aprs_is_framing.h"
#include "platform/host/fd_link.h"
#include "platform/host/kiss_framing.h"
#include "platform/host/notice.h"
#include "platform/host/packet_path.h"
#include "platform/host/status.h"
#include "sim/memory_console.h"
#include "sim/simulated_machine.h"

namespace {

// A transport that records each hand-over and takes at most `room` bytes, and counts its reads,
// each giving what is pending; its connect can hang or fail, and its connection be lost.
class RecordingLink final : public Link {
 public:
  bool Open(std::uint64_t /*now_ns*/, std::string& /*error*/) override { return true; }
  void Close() override {}
  int Fd() const override { return fd; }
  short WaitEvents() const override { return POLLIN; }
  long Receive(std::uint8_t* buffer, std::size_t size, std::uint64_t /*now_ns*/, std::string& error) override {
    ++reads;
    if (lost) {
      error = "connection closed";
      return -1;
    }
    const std::size_t given = std::min(size, pending.size());
    std::copy_n(pending.begin(), given, buffer);
    pending.erase(0, given);
    return static_cast<long>(given);
  }
  bool Progress(std::uint64_t /*now_ns*/, short /*revents*/, std::string& error) override {
    error = connect_error;
    return connect_error.empty();
  }
  bool Connected() const override { return connected; }
  bool CanSend(std::uint64_t /*now_ns*/) const override { return room > 0; }
  bool Send(std::uint8_t byte, std::uint64_t /*now_ns*/, std::string& /*error*/) override {
    writes.emplace_back(1, static_cast<char>(byte));
    --room;
    return true;
  }
  long SendBlock(std::span<const std::uint8_t> bytes, std::uint64_t /*now_ns*/, std::string& /*error*/) override {
    const std::size_t taken = std::min(room, bytes.size());
    writes.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(taken));
    room -= taken;
    return static_cast<long>(taken);
  }

  std::vector<std::string> writes;
  std::size_t room = std::numeric_limits<std::size_t>::max();
  int fd = -1;  // only told, never waited on here
  int reads = 0;
  std::string pending;
  bool connected = true;      // false: still connecting
  std::string connect_error;  // the connect fails with it
  bool lost = false;          // the next read finds the connection closed
};

tnc2::CommandInterpreter ConverseTnc() {
  tnc2::CommandInterpreter tnc;
  tnc.Feed("MYCALL IZ2XYZ-13\rCONV\r");
  return tnc;
}

const tnc2::Packet Beacon{{"IZ2XYZ", 13}, {"APRS", 0}, {{{"WIDE2", 1}, false}}, "!4530.00N/00910.00E_270/004g006t050"};

struct FramingCase {
  const char* name;
  // A factory and not a ready object, since a unique_ptr cannot be copied with its case and the
  // fixture needs two framings from each.
  std::unique_ptr<PacketFraming> (*make)();
  std::size_t greetings;  // writes before the first packet: the login
};

const FramingCase Framings[] = {
    {"Kiss", [] { return std::unique_ptr<PacketFraming>(std::make_unique<KissFraming>("kiss")); }, 0},
    {"AprsIs", [] { return std::unique_ptr<PacketFraming>(std::make_unique<AprsIsFraming>("aprs-is", -1)); }, 1},
};

// A packet path of the given framing on a recording transport, under a simulated machine.
class RecordedPath {
 protected:
  void MakePath(std::unique_ptr<PacketFraming> framing) {
    UseMemoryConsole();
    StartSimulatedMachine({});
    auto link = std::make_unique<RecordingLink>();
    link_ = link.get();
    path_ = std::make_unique<PacketPath>("COM1 test", "test", std::move(link), std::move(framing));
  }

  tnc2::CommandInterpreter tnc_ = ConverseTnc();
  RecordingLink* link_ = nullptr;
  std::unique_ptr<PacketPath> path_;
};

class WholeSends : public ::testing::TestWithParam<FramingCase>, protected RecordedPath {
 protected:
  void SetUp() override {
    encoded_ = GetParam().make()->Encode(Beacon);
    MakePath(GetParam().make());
    path_->Start(0, tnc_);
    path_->Step(0, 0, tnc_);
    ASSERT_EQ(link_->writes.size(), GetParam().greetings);
  }

  std::string encoded_;
};

TEST_P(WholeSends, EachPacketIsOneHandOver) {
  path_->Take(Beacon, 1'000, false);
  ASSERT_EQ(link_->writes.size(), GetParam().greetings + 1);
  EXPECT_EQ(link_->writes.back(), encoded_);
}

TEST_P(WholeSends, WhatTheTransportCannotTakeFollowsInOneHandOverWhenItCan) {
  // Ten bytes fit, and taking them brings the room to 0, so CanSend is false from then on.
  link_->room = 10;
  path_->Take(Beacon, 1'000, false);
  ASSERT_EQ(link_->writes.size(), GetParam().greetings + 1);
  EXPECT_EQ(link_->writes.back(), encoded_.substr(0, 10));
  // The rest must stay with the path here. An attempt to send it would add an empty entry and
  // raise the count.
  path_->Step(2'000, 0, tnc_);
  EXPECT_EQ(link_->writes.size(), GetParam().greetings + 1) << "nothing is handed to a transport that takes nothing";
  link_->room = std::numeric_limits<std::size_t>::max();
  path_->Step(3'000, 0, tnc_);
  ASSERT_EQ(link_->writes.size(), GetParam().greetings + 2);
  // The remainder starts at byte 10 and comes as one entry, so nothing is repeated, lost or split
  // further.
  EXPECT_EQ(link_->writes.back(), encoded_.substr(10));
}

struct ReadCase {
  const char* name;
  int fd;
  short revents;
  std::size_t pending;
  int reads;
};

// A hang-up is read even with nothing pending, since only a read can show the end of the stream.
// With 1500 bytes waiting the first read fills the path's buffer, so a second follows for the
// rest. A link without a descriptor has nothing for poll to report and is read at each step.
const ReadCase ReadCases[] = {
    {"DescriptorNotReported", 9, 0, 10, 0},      {"DescriptorWritableOnly", 9, POLLOUT, 10, 0},
    {"DescriptorReadable", 9, POLLIN, 10, 1},    {"DescriptorHungUp", 9, POLLHUP, 0, 1},
    {"FullBufferReadAgain", 9, POLLIN, 1500, 2}, {"NothingToReportWithoutADescriptor", -1, 0, 0, 1},
};

class ReadsWhenReady : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadsWhenReady, TheTransportIsReadOnlyWhenItCanHaveSomething) {
  UseMemoryConsole();
  StartSimulatedMachine({});
  const ReadCase& c = GetParam();
  auto owned = std::make_unique<RecordingLink>();
  RecordingLink& link = *owned;
  const tnc2::CommandInterpreter tnc = ConverseTnc();
  PacketPath path("COM1 test", "test", std::move(owned), std::make_unique<KissFraming>("kiss"));
  path.Start(0, tnc);
  link.fd = c.fd;
  link.reads = 0;
  link.pending = std::string(c.pending, '#');
  path.Step(1'000, c.revents, tnc);
  EXPECT_EQ(link.reads, c.reads);
}

INSTANTIATE_TEST_SUITE_P(Revents, ReadsWhenReady, ::testing::ValuesIn(ReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Framings, WholeSends, ::testing::ValuesIn(Framings),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr std::uint64_t Second = 1'000'000'000;
const tnc2::Packet NextBeacon{Beacon.source, Beacon.destination, Beacon.path, "!4530.00N/00910.00E_270/005g007t051"};

// An APRS-IS path on a recording transport; the server's keep-alive comes with every step.
class AprsIsPath : public ::testing::Test, protected RecordedPath {
 protected:
  void SetUp() override {
    MakePath(std::make_unique<AprsIsFraming>("test", -1));
    notices_before_ = PlatformNotices().size();
  }
  void StepAt(std::uint64_t seconds) {
    link_->pending += "# keepalive\r\n";
    path_->Step(seconds * Second, 0, tnc_);
  }
  bool Noticed(const std::string& words) const {
    return std::any_of(PlatformNotices().begin() + static_cast<long>(notices_before_), PlatformNotices().end(),
                       [&](const std::string& notice) { return notice.find(words) != std::string::npos; });
  }
  // The transport's connect is refused `failed` times, at 0, 5, 15 s...; the attempt after comes
  // up, at the time returned.
  std::uint64_t UpAfterFailedConnects(int failed) {
    link_->connect_error = "cannot connect: refused";
    path_->Start(0, tnc_);
    std::uint64_t at = 0;
    for (int attempt = 1; attempt <= failed; ++attempt) {
      at = path_->NextEventNs() / Second;
      if (attempt == failed) link_->connect_error.clear();
      path_->Step(at * Second, 0, tnc_);
    }
    return at;
  }

  std::size_t notices_before_ = 0;
};

TEST_F(AprsIsPath, AHeldPacketGoesOnceWhenItsFiveMinutesAreOver) {
  path_->Start(0, tnc_);
  path_->Take(Beacon, 0, false);
  path_->Take(NextBeacon, Second, false);
  ASSERT_EQ(link_->writes.size(), 2u) << "the login and the first packet; the next is held";
  const AprsIsFraming framing("test", -1);
  // The held one is due at 300 s; a step each minute up to 301 s after it.
  for (std::uint64_t at = 60; at <= 600; at += 60) StepAt(at);
  StepAt(300 + 301);
  EXPECT_EQ(std::vector<std::string>(link_->writes.begin() + 1, link_->writes.end()),
            (std::vector<std::string>{framing.Encode(Beacon), framing.Encode(NextBeacon)}));
}

struct PauseCase {
  const char* name;
  std::string heard;            // what the server said on the connection that came up
  std::uint64_t pause_seconds;  // before the attempt after its loss
};

std::ostream& operator<<(std::ostream& os, const PauseCase& c) { return os << c.name; }

class PauseAfterALoss : public AprsIsPath, public ::testing::WithParamInterface<PauseCase> {};

// Three refused connects grow the pause to 20 s; a server that then spoke starts it again at 5 s,
// one that said nothing goes on growing it.
TEST_P(PauseAfterALoss, StartsAgainOnlyAfterTheServerSpoke) {
  const std::uint64_t up = UpAfterFailedConnects(3);
  ASSERT_EQ(up, 35u);
  link_->pending = GetParam().heard;
  path_->Step((up + 1) * Second, 0, tnc_);
  link_->lost = true;
  path_->Step((up + 2) * Second, 0, tnc_);
  EXPECT_EQ(path_->NextEventNs(), (up + 2 + GetParam().pause_seconds) * Second);
}

INSTANTIATE_TEST_SUITE_P(AprsIsPath, PauseAfterALoss,
                         ::testing::Values(PauseCase{"ServerSpoke", "# aprsc 2.1.19\r\n", 5},
                                           PauseCase{"ServerSaidNothing", "", 40}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AprsIsPath, ALineCutByALostConnectionIsNotGluedToTheNextConnectionsFirst) {
  path_->Start(0, tnc_);
  link_->pending = "IK2XYZ>APRS,TCPIP*:cut sh";
  path_->Step(Second, 0, tnc_);
  link_->lost = true;
  path_->Step(2 * Second, 0, tnc_);
  link_->lost = false;
  const std::uint64_t again = path_->NextEventNs();
  path_->Step(again, 0, tnc_);
  link_->pending = "# aprsc 2.1.19\r\n";
  path_->Step(again + Second, 0, tnc_);
  EXPECT_EQ(path_->TakeHeard(false), "# aprsc 2.1.19\r\n");
}

// A packet made while the path reconnects waits for it: a server back within a minute of its
// making carries it, one back later does not, and the lost packet holds back no later one.
struct ReconnectCase {
  const char* name;
  std::uint64_t made_at_seconds;
  std::uint64_t back_at_seconds;  // the server is back; the path's next attempt finds it
  bool copy_beside;               // a copy of the beacon went on the radio
  bool carried;
};

std::ostream& operator<<(std::ostream& os, const ReconnectCase& c) { return os << c.name; }

class Reconnect : public AprsIsPath, public ::testing::WithParamInterface<ReconnectCase> {};

// Refused at 0 s; the attempts come at 5, 15, 35 and 75 s.
TEST_P(Reconnect, CarriesTheHeldBeaconOnlyWithinAMinuteOfItsMaking) {
  const ReconnectCase& c = GetParam();
  link_->connect_error = "cannot connect: refused";
  path_->Start(0, tnc_);
  path_->Take(Beacon, c.made_at_seconds * Second, c.copy_beside);
  EXPECT_FALSE(Noticed("is lost")) << "not lost while the path reconnects";
  std::uint64_t at = 0;
  while (link_->writes.empty() && at < 200 * Second) {
    at = path_->NextEventNs();
    if (at >= c.back_at_seconds * Second) link_->connect_error.clear();
    path_->Step(at, 0, tnc_);
  }
  ASSERT_EQ(link_->writes.size(), c.carried ? 2u : 1u) << "the login, and the beacon after it";
  EXPECT_EQ(link_->writes.back().find(Beacon.info) != std::string::npos, c.carried) << link_->writes.back();
  EXPECT_EQ(Noticed("test: not connected; the packet IZ2XYZ-13>APRS,TCPIP* is lost (1 lost so far)"), !c.carried);
  EXPECT_EQ(path_->Lost(), c.carried ? 0u : 1u);

  // The next beacon goes at once after a lost one, and 5 minutes after one that went.
  path_->Take(NextBeacon, at + 10 * Second, c.copy_beside);
  EXPECT_EQ(link_->writes.size(), 2u) << (c.carried ? "held" : "sent");
}

INSTANTIATE_TEST_SUITE_P(AprsIsPath, Reconnect,
                         ::testing::Values(ReconnectCase{"UpThirtySecondsAfter", 5, 30, false, true},
                                           ReconnectCase{"UpSeventySecondsAfter", 5, 40, false, false},
                                           ReconnectCase{"BesideTheRadioUpThirtyOneSecondsAfter", 4, 30, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A status record is a change of the path's state or of its reason: a packet held for 5 minutes
// makes none, and neither does each retry of a connect refused for an hour; the record that ends
// the failure counts the attempts.
TEST_F(AprsIsPath, StatusRecordsAreChangesNotRetriesOrCountdowns) {
  static std::vector<StatusRecord> records;
  records.clear();
  SetStatusTaker([](const StatusRecord& record) { records.push_back(record); });
  path_->Start(0, tnc_);
  link_->pending = "# logresp IZ2XYZ-13 verified, server T2TEST\r\n";
  path_->Step(Second, 0, tnc_);
  path_->Take(Beacon, 2 * Second, false);
  path_->Take(NextBeacon, 3 * Second, false);
  const std::size_t up = records.size();
  for (std::uint64_t at = 4; at <= 320; ++at) StepAt(at);  // as often as the machine's passes
  EXPECT_EQ(link_->writes.size(), 3u) << "the login and both beacons";
  EXPECT_EQ(records.size(), up) << records.back().detail;

  link_->lost = true;
  StepAt(321);
  link_->lost = false;
  link_->connect_error = "cannot connect: refused";
  for (std::uint64_t at = path_->NextEventNs(); at < 4000 * Second; at = path_->NextEventNs()) {
    path_->Step(at, 0, tnc_);
  }
  link_->connect_error.clear();
  path_->Step(path_->NextEventNs(), 0, tnc_);
  SetStatusTaker(nullptr);
  std::vector<std::string> said;
  for (std::size_t i = up; i < records.size(); ++i) said.push_back(records[i].detail);
  ASSERT_EQ(said.size(), 3u) << ::testing::PrintToString(said);
  EXPECT_EQ(records[up].state, StatusState::Down);
  EXPECT_EQ(said[0], "test: lost: connection closed");
  EXPECT_EQ(records[up + 1].state, StatusState::Down);
  EXPECT_EQ(said[1], "test: cannot connect: refused");
  EXPECT_EQ(records[up + 2].state, StatusState::Up);
  EXPECT_EQ(said[2].rfind("test: connected", 0), 0u) << said[2];
  EXPECT_NE(said[2].find(" attempts failed before this"), std::string::npos) << said[2];
}

class LoginCut : public AprsIsPath, public ::testing::WithParamInterface<bool> {};

// A connection lost before it took the whole login loses no packet of the program's; one lost
// with a packet behind the login says that packet is lost.
TEST_P(LoginCut, LosesOnlyThePacketBehindIt) {
  const bool packet_waits = GetParam();
  link_->connected = false;
  path_->Start(0, tnc_);
  if (packet_waits) path_->Take(Beacon, 0, false);
  link_->room = 3;
  link_->connected = true;
  path_->Step(Second, 0, tnc_);
  ASSERT_EQ(link_->writes, std::vector<std::string>{"use"});
  link_->lost = true;
  path_->Step(2 * Second, POLLIN, tnc_);
  EXPECT_EQ(Noticed("the packet being sent is lost"), packet_waits);
  EXPECT_EQ(path_->Lost(), packet_waits ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(AprsIsPath, LoginCut, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "PacketBehindTheLogin" : "LoginAlone");
});

// One end of a socket pair with small buffers, as a descriptor link; the test reads the other.
class SocketPairLink final : public FdLink {
 public:
  // Both ends are non-blocking, so a full buffer or an empty one returns at once instead of
  // stopping the test. The small buffers make the kernel take only part of a large block.
  bool Open(std::uint64_t /*now_ns*/, std::string& /*error*/) override {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) return false;
    fd_ = ends[0];
    peer = ends[1];
    const int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    return true;
  }
  ~SocketPairLink() override {
    if (peer >= 0) ::close(peer);
  }
  // Counts the calls that reach the descriptor. MSG_NOSIGNAL turns a send to a closed peer into an
  // error instead of a SIGPIPE that would end the test program.
  long WriteBytes(const std::uint8_t* bytes, std::size_t size) override {
    ++writes;
    return ::send(fd_, bytes, size, MSG_NOSIGNAL);
  }
  const char* EndOfStream() const override { return "closed"; }

  int peer = -1;
  int writes = 0;
};

TEST(FdLinkBlock, ABlockLargerThanTheDescriptorTakesIsHeldAndFollowsWhenWritable) {
  SocketPairLink link;
  std::string error;
  ASSERT_TRUE(link.Open(0, error));
  std::vector<std::uint8_t> block(256 * 1024);
  // The bytes step by 7 and wrap at 256 (index 36 gives 252, index 37 gives 3), so a piece out of
  // place shows in the comparison at the end.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  // The whole size is returned although the socket took only part: accepted means written or held,
  // and the caller must not send it again.
  ASSERT_EQ(link.SendBlock(block, 0, error), static_cast<long>(block.size()));
  EXPECT_EQ(link.writes, 1);
  EXPECT_FALSE(link.CanSend(0)) << "the socket pair cannot take 256 KiB at once";
  EXPECT_NE(link.WaitEvents() & POLLOUT, 0);
  EXPECT_EQ(link.SendBlock(block, 0, error), 0) << "nothing more is taken while bytes are held";

  std::vector<std::uint8_t> received;
  // Each round empties some of the peer's buffer to make room, then lets the link write on. The
  // limit of 1000 rounds ends the test if bytes stop coming.
  for (int round = 0; round < 1000 && received.size() < block.size(); ++round) {
    std::uint8_t buffer[65536];
    const ssize_t got = ::read(link.peer, buffer, sizeof buffer);
    if (got > 0) received.insert(received.end(), buffer, buffer + got);
    pollfd writable{link.Fd(), POLLOUT, 0};
    // A timeout or a failed poll becomes no events, so Progress is told of writability only when
    // poll reported it.
    const short revents = ::poll(&writable, 1, 10) > 0 ? writable.revents : static_cast<short>(0);
    ASSERT_TRUE(link.Progress(0, revents, error)) << error;
  }
  EXPECT_EQ(received, block);
  EXPECT_TRUE(link.CanSend(0));
  // With nothing held, POLLOUT must no longer be asked for: an idle socket is nearly always
  // writable and poll would return at once, again and again.
  EXPECT_EQ(link.WaitEvents() & POLLOUT, 0);
}

}  // namespace

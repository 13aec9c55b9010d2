// meteobcn-web's connections and its live events, over loopback sockets of the test's own: slow and
// silent clients hold no worker, heads and idle connections have their time, the bound on
// connections lets an idle one give its place, many viewers at once get the same answers, and a
// record written to the archive reaches an open event stream.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "outputs/archive_output.h"
#include "tests/support/test_folder.h"
#include "tests/support/time_scale.h"
#include "web/front.h"
#include "web/live_feed.h"
#include "web/routes.h"
#include "web/server.h"

namespace {

using namespace std::chrono_literals;

// Runs the real front, routes and live feed against a small archive and talks raw HTTP to them.
// The fixture writes two days of observations before each test; a test then picks its FrontLimits
// and calls Serve, which starts the front on a thread of its own and a port the system chooses.
// Client keeps every byte received until a whole response is taken off, so reads can be spread
// over several calls. Small limits bring the timeouts and bounds within reach of a short test, and
// the expected values follow from the start time, the ten-minute step and the steady climb of the
// temperature.
constexpr UtcMs Start = 1'796'083'200'000;  // 2026-12-01 00:00 UTC
constexpr UtcMs TenMinutes = 600'000;

// The temperature is in tenths, so 287 reads as 28.7. The other readings are the same in every
// record, which leaves the time and the temperature to tell one record from another.
ObservationRecord Observation(UtcMs at_ms, int temp_tenths) {
  ObservationRecord r;
  r.at_ms = at_ms;
  r.outdoor_temp_c = ValueReading(temp_tenths, 1);
  r.pressure_hpa = ValueReading(10132, 1);
  r.wind_speed_mps = ValueReading(10, 1);
  r.rain_total_mm = ValueReading(0);
  return r;
}

// A socket of the test's own to the front: what it sends, and what it reads within a bound.
class Client {
 public:
  explicit Client(int port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connect, because TCP settles its receive window from the buffer as the connection
    // is made. Zero keeps the system's default.
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connecting succeeds as soon as the kernel has queued the connection, so true does not mean
    // that the front has accepted it.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  // The destructor closes fd_, so a copy would close the same descriptor a second time.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  // A failed assertion here returns from Send only; the calling test is marked as failed but goes
  // on.
  void Send(const std::string& bytes) const { ASSERT_TRUE(TrySend(bytes)); }
  // false once the front has closed the connection.
  bool TrySend(const std::string& bytes) const {
    // Without MSG_NOSIGNAL, sending to a connection the peer has closed would raise SIGPIPE and
    // end the whole test program.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Without the Connection header an HTTP/1.1 connection stays open for further requests, which
  // the tests of kept connections rely on.
  void Get(const std::string& path, bool close = false) const {
    Send("GET " + path + " HTTP/1.1\r\nHost: test\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n");
  }
  // Reads until done(received) holds, the peer closes or the bound passes.
  std::string ReadUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds bound = 5000ms) {
    // One deadline for the whole call, so bytes that trickle in do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + Scaled(bound);
    // done is asked before any read, so bytes left over from an earlier call can be enough by
    // themselves.
    while (!done(received_) && !closed_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      pollfd one{fd_, POLLIN, 0};
      // A timeout or an interrupted poll goes round again, and the check of the time left ends the
      // loop.
      if (::poll(&one, 1, static_cast<int>(left.count())) <= 0) continue;
      char part[65536];
      const ssize_t got = ::recv(fd_, part, sizeof part, 0);
      // Zero means that the peer closed in order and a negative result is an error such as a
      // reset; both count as closed.
      if (got <= 0) closed_ = true;
      if (got > 0) received_.append(part, static_cast<std::size_t>(got));
    }
    return received_;
  }
  // One whole response with a Content-Length, taken off what was received.
  std::string Response(std::chrono::milliseconds bound = 5000ms) {
    ReadUntil([](const std::string& r) { return Whole(r) != std::string::npos; }, bound);
    // Measured again because ReadUntil also returns on a close or at the deadline. In that case
    // the result is empty and the partial bytes stay in received_.
    const std::size_t size = Whole(received_);
    if (size == std::string::npos) return "";
    std::string response = received_.substr(0, size);
    received_.erase(0, size);
    return response;
  }
  // Whether the front closed the connection within the bound.
  bool ClosedWithin(std::chrono::milliseconds bound) {
    // The condition never holds, so this reads on until the close or the bound; whatever arrives
    // meanwhile is kept in received_.
    ReadUntil([](const std::string&) { return false; }, bound);
    return closed_;
  }

 private:
  // The size of the first response in r, or npos while it is incomplete. With the blank line found
  // at 120 and a length of 50 it is 120 + 4 + 50 = 174, and bytes beyond that belong to the next
  // response. A head without Content-Length, as in a chunked body, never counts as whole, so such
  // answers are read with ReadUntil.
  static std::size_t Whole(const std::string& r) {
    const std::size_t head = r.find("\r\n\r\n");
    const std::size_t length = r.find("Content-Length: ");
    // A length found after the blank line is text of the body and not a header.
    if (head == std::string::npos || length == std::string::npos || length > head) return std::string::npos;
    const std::size_t size = head + 4 + std::stoul(r.substr(length + 16));
    return r.size() >= size ? size : std::string::npos;
  }
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  // Only Response takes bytes off; ReadUntil returns all that is held and leaves it here.
  std::string received_;
};

// Without a line end this gives the whole text, so an empty response compares unequal to any
// status line.
std::string Status(const std::string& response) { return response.substr(0, response.find("\r\n")); }
std::string Body(const std::string& response) { return response.substr(response.find("\r\n\r\n") + 4); }

class WebFrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = FreshTestFolder("web_front_");
    settings_.archive = (folder_ / "archive.sqlite").string();
    // 288 records, from 0.0 to 28.7 degrees, the last at Start + 287 * TenMinutes.
    Write(Start, 2 * 144);
  }
  void TearDown() override {
    // The thread exists only if Serve got as far as starting it. It runs inside front_, so it has
    // to be stopped and joined before front_ is destroyed.
    if (thread_.joinable()) {
      routes_->SetListening(INVALID_SOCKET);
      front_->Stop();
      thread_.join();
    }
    front_.reset();
    feed_.reset();
    std::filesystem::remove_all(folder_);
  }
  // Observations every 10 minutes from first, the temperature rising by 0.1 each.
  void Write(UtcMs first, int count, int first_tenths = 0) {
    // Opens a writer of its own and closes it before returning, so it can be called again for the
    // same archive, also while the front is serving. Passing 288 as first_tenths carries on the
    // climb where the records of SetUp end.
    ArchiveOutput archive(ArchiveSettings{settings_.archive, std::nullopt, 2000});
    OutputReports reports;
    for (int i = 0; i < count; ++i) archive.Write(Observation(first + i * TenMinutes, first_tenths + i), reports);
    archive.Close(reports);
  }
  void Serve(FrontLimits limits) {
    // Made before the front, whose handler calls routes_ for each connection it passes on.
    routes_ = std::make_unique<Routes>(limits);
    AddRoutes(*routes_, settings_);
    front_ = std::make_unique<WebFront>(limits, [this](Connection& connection) { routes_->Answer(connection); });
    // The callback looks up front_ when it is called, and the front in turn tells the feed through
    // Watched whether there are viewers, so both objects have to exist before the front runs.
    feed_ = std::make_unique<LiveFeed>(settings_.archive, [this](std::size_t channel, std::string event) {
      front_->Publish(channel, std::move(event));
    });
    front_->ServeEvents(EventsPath, LiveFeed::Channels, LiveFeed::ChannelOf,
                        [this](bool watched) { feed_->Watched(watched); });
    // Port 0 lets the system pick a free one, which port() then gives to the clients. The
    // listening socket is handed to the routes before Run starts on the other thread.
    ASSERT_EQ(front_->Listen("127.0.0.1", 0), "");
    routes_->SetListening(front_->ListeningSocket());
    thread_ = std::thread([this] { front_->Run(); });
  }
  int port() const { return front_->Port(); }

  std::filesystem::path folder_;
  WebSettings settings_;
  std::unique_ptr<Routes> routes_;
  std::unique_ptr<WebFront> front_;
  std::unique_ptr<LiveFeed> feed_;
  std::thread thread_;
};

TEST_F(WebFrontTest, TwoHundredSlowClientsAndLivePagesHoldNoWorker) {
  FrontLimits limits;
  // Two workers against 200 unfinished clients and 20 event streams: if any of these kept a
  // worker, the viewer below could soon be left without an answer.
  limits.workers = 2;
  Serve(limits);
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 200; ++i) {
    slow.push_back(std::make_unique<Client>(port()));
    ASSERT_TRUE(slow.back()->connected());
    if (i % 2 == 0) slow.back()->Send("GET /api/now HTTP/1.1\r\nHo");  // and nothing more
  }
  std::vector<std::unique_ptr<Client>> live;
  for (int i = 0; i < 20; ++i) {
    live.push_back(std::make_unique<Client>(port()));
    live.back()->Get(EventsPath);
  }
  for (auto& page : live) {
    // Waits for the blank line after the first data field, so that the event is complete before it
    // is looked at.
    EXPECT_NE(
        page->ReadUntil([](const std::string& r) { return r.find("\n\n", r.find("data: ")) != std::string::npos; })
            .find("data: {\"now_ms\":"),
        std::string::npos);
  }
  Client viewer(port());
  viewer.Get("/api/now");
  const std::string response = viewer.Response();
  EXPECT_EQ(Status(response), "HTTP/1.1 200 OK");
  // The first of the 288 records is at Start itself, so the newest is 287 steps later.
  EXPECT_NE(Body(response).find("\"newest_ms\":" + std::to_string(Start + 287 * TenMinutes)), std::string::npos);
  // The same connection is kept for the next request.
  viewer.Get("/api/series?span=24h");
  EXPECT_EQ(Status(viewer.Response()), "HTTP/1.1 200 OK");
}

TEST_F(WebFrontTest, AHeadMustComeWholeInTimeAndAnIdleConnectionIsClosed) {
  FrontLimits limits;
  // Both limits are short, so that the three clients below run out of time quickly: one sends
  // nothing, one never ends its head, and one has been answered and then stays idle.
  limits.head_timeout_ms = 300;
  limits.idle_timeout_ms = 300;
  Serve(limits);
  Client silent(port());
  Client trickling(port());
  trickling.Send("GET /api/now HTTP/1.1\r\n");
  Client kept(port());
  kept.Get("/api/now");
  EXPECT_EQ(Status(kept.Response()), "HTTP/1.1 200 OK");
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(100ms);
    // TrySend and not Send, because the front may already have closed the connection: six parts
    // 100 ms apart take twice the 300 ms allowed.
    trickling.TrySend("X-Slow: " + std::to_string(i) + "\r\n");  // each part in time, the whole late
  }
  EXPECT_TRUE(silent.ClosedWithin(3000ms));
  EXPECT_TRUE(trickling.ClosedWithin(3000ms));
  EXPECT_TRUE(kept.ClosedWithin(3000ms));
}

TEST_F(WebFrontTest, AtTheBoundAnIdleConnectionGivesItsPlaceAndAWaitingOneComesInWhenASlotFrees) {
  FrontLimits limits;
  limits.connections = 4;
  limits.head_timeout_ms = 500;
  Serve(limits);
  std::vector<std::unique_ptr<Client>> idle;
  // Each client is answered before the next connects, so the first has been idle the longest when
  // the fifth arrives.
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<Client>(port()));
    idle.back()->Get("/api/now");
    EXPECT_EQ(Status(idle.back()->Response()), "HTTP/1.1 200 OK");
  }
  Client fifth(port());
  fifth.Get("/api/now");
  EXPECT_EQ(Status(fifth.Response(1000ms)), "HTTP/1.1 200 OK");
  EXPECT_TRUE(idle.front()->ClosedWithin(1000ms)) << "the one idle the longest";
  // Destroying the clients closes their sockets; the fifth keeps its own connection and must be
  // answered on it again.
  idle.clear();
  fifth.Get("/api/now");
  EXPECT_EQ(Status(fifth.Response()), "HTTP/1.1 200 OK");

  // Four that send nothing fill the front; a fifth waits in the listen queue until their heads'
  // time is out.
  std::vector<std::unique_ptr<Client>> silent;
  for (int i = 0; i < 3; ++i) silent.push_back(std::make_unique<Client>(port()));
  Client waiting(port());
  waiting.Get("/api/now");
  // The bound leaves ample room for the head timeout of 500 ms.
  EXPECT_EQ(Status(waiting.Response(3000ms)), "HTTP/1.1 200 OK");
  for (auto& client : silent) EXPECT_TRUE(client->ClosedWithin(3000ms));
}

TEST_F(WebFrontTest, ManyViewersAtOnceAndRequestsSentTogetherGetTheirAnswersInOrder) {
  FrontLimits limits;
  limits.workers = 4;
  Serve(limits);
  Client first(port());
  first.Get("/api/series?span=7d");
  // The reference for all viewers: nothing is written to the archive during this test, so the same
  // request should give the same body.
  const std::string expected = Body(first.Response());
  ASSERT_NE(expected.find("\"span\":\"7d\""), std::string::npos);
  // Atomic because ten threads add to it; ten viewers with 20 requests each make the 200 expected
  // below.
  std::atomic<int> same{0};
  std::vector<std::thread> viewers;
  for (int v = 0; v < 10; ++v) {
    viewers.emplace_back([&] {
      Client viewer(port());
      for (int i = 0; i < 20; ++i) {
        viewer.Get("/api/series?span=7d");
        if (Body(viewer.Response()) == expected) ++same;
      }
    });
  }
  for (std::thread& viewer : viewers) viewer.join();
  EXPECT_EQ(same, 200);
  // Three requests in one write, answered one after the other on the connection.
  Client pipelined(port());
  pipelined.Send(
      "GET /api/series?span=24h HTTP/1.1\r\nHost: t\r\n\r\nGET /style.css HTTP/1.1\r\nHost: t\r\n\r\n"
      "GET /nothing HTTP/1.1\r\nHost: t\r\n\r\n");
  // Response cuts off one answer and leaves the rest, so these three checks also prove that the
  // answers come in the order of the requests.
  EXPECT_NE(Body(pipelined.Response()).find("\"span\":\"24h\""), std::string::npos);
  EXPECT_NE(pipelined.Response().find("text/css"), std::string::npos);
  EXPECT_EQ(Status(pipelined.Response()), "HTTP/1.1 404 Not Found");
}

TEST_F(WebFrontTest, WhatIsNotAGetOfAShortHeadIsRefused) {
  Serve(FrontLimits{});
  Client post(port());
  // The announced body is never sent, so the refusal has to come from the head alone.
  post.Send("POST /api/now HTTP/1.1\r\nHost: t\r\nContent-Length: 1000000\r\n\r\n");
  const std::string refused = post.Response();
  EXPECT_EQ(Status(refused), "HTTP/1.1 405 Method Not Allowed");
  EXPECT_NE(refused.find("Allow: GET, HEAD\r\n"), std::string::npos);
  EXPECT_TRUE(post.ClosedWithin(1000ms));
  Client huge(port());
  // No blank line follows, so the front has to refuse on size without waiting for the end of the
  // head.
  huge.Send("GET /api/now HTTP/1.1\r\nX-Big: " + std::string(20'000, 'a'));
  EXPECT_EQ(Status(huge.Response()), "HTTP/1.1 431 Request Header Fields Too Large");
}

TEST_F(WebFrontTest, AClientThatTakesNothingOfALongExportHoldsItsWorkerOnlyForTheWriteTimeout) {
  // 8640 more records after the first 288. The last has 288 + 8639 = 8927 tenths, the 892.7 looked
  // for in the export below.
  Write(Start + 288 * TenMinutes, 60 * 144, 288);
  FrontLimits limits;
  // With a single worker, the viewer can be answered only once the stuck export has let it go.
  limits.workers = 1;
  limits.write_timeout_ms = 300;
  Serve(limits);
  // A whole export is some megabytes, far more than the socket buffers of a client that reads nothing.
  Client stuck(port(), 4096);
  stuck.Get("/export.json?to=2100-01-01");
  // Gives the export time to occupy the worker before the viewer asks.
  std::this_thread::sleep_for(100ms);
  Client viewer(port());
  viewer.Get("/api/now");
  EXPECT_EQ(Status(viewer.Response(3000ms)), "HTTP/1.1 200 OK");
  // One that reads gets every row.
  Client reader(port());
  // Asks the front to close at the end, so that the read below finishes with the export and not at
  // its bound.
  reader.Get("/export.csv?to=2100-01-01", true);
  const std::string csv = reader.ReadUntil([](const std::string&) { return false; }, 10'000ms);
  EXPECT_NE(csv.find("\r\n0\r\n\r\n"), std::string::npos) << "the chunked body ends";
  EXPECT_NE(csv.find(",892.7,"), std::string::npos) << "the last record";
}

TEST_F(WebFrontTest, ARecordWrittenReachesAnOpenEventStreamAndStreamsHaveTheirBound) {
  FrontLimits limits;
  limits.event_streams = 2;
  limits.workers = 1;
  Serve(limits);
  Client page(port());
  page.Get(EventsPath);
  // Makes a condition that holds once count events are complete: a data field counts only when a
  // blank line follows it, so an event cut in the middle by a read is not counted.
  const auto events = [](int count) {
    return [count](const std::string& r) {
      int seen = 0;
      for (std::size_t at = r.find("data: "); at != std::string::npos; at = r.find("data: ", at + 1)) {
        if (r.find("\n\n", at) != std::string::npos) ++seen;
      }
      return seen >= count;
    };
  };
  const std::string head = page.ReadUntil(events(1));
  EXPECT_NE(head.find("Content-Type: text/event-stream\r\n"), std::string::npos);
  // 28.7 is the temperature of the last record written by SetUp.
  EXPECT_NE(
      head.find("\"name\":\"outdoor_temp_c\",\"label\":\"Outdoor temperature\",\"unit\":\"\u00B0C\",\"value\":28.7"),
      std::string::npos);
  // A page in Italian has its own channel.
  Client second(port());
  second.Get(std::string(EventsPath) + "?lang=it");
  EXPECT_NE(second.ReadUntil(events(1)).find("\"label\":\"Temperatura esterna\""), std::string::npos);
  // The first two pages hold both event streams allowed, so the third is turned away.
  Client third(port());
  third.Get(EventsPath);
  EXPECT_EQ(Status(third.Response()), "HTTP/1.1 503 Service Unavailable");

  // One step after the last record, with 99.9 degrees, a value no earlier record has.
  Write(Start + 288 * TenMinutes, 1, 999);
  // Two and not one, because the first event is still in what the client has received.
  const std::string after = page.ReadUntil(events(2), 3000ms);
  EXPECT_NE(after.find("\"value\":99.9"), std::string::npos)
      << after.substr(after.size() > 300 ? after.size() - 300 : 0);
  // Two pages open and one worker: a request is answered all the same.
  Client viewer(port());
  viewer.Get("/api/now");
  EXPECT_EQ(Status(viewer.Response()), "HTTP/1.1 200 OK");
}

}  // namespace

// An output behind its runner: the main thread hands records and never waits, a full queue drops
// the oldest and says so once, the end gives the output a bounded time, and the output's thread
// never takes a signal meant for the main loop.
#include "outputs/output_runner.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/notice.h"
#include "tests/support/time_scale.h"

namespace {

using namespace std::chrono_literals;

// What the output saw, shared with the test, which may hold the output in its Write.
struct Seen {
  std::mutex mutex;
  // Serves both directions: Hold wakes a Write that waits, Write and Tick wake a test in WaitFor.
  // Both kinds of waiter may be asleep on it, hence notify_all.
  std::condition_variable changed;
  std::vector<std::string> lines;  // the beacon lines written, in order
  std::vector<std::thread::id> writers;
  bool held = false;  // while true, Write waits
  // True from the entry of Write until it is let go. A test that has seen it knows the first
  // record has left the queue.
  bool in_write = false;
  int ticks = 0;
  int closes = 0;
  sigset_t mask{};
  std::string problem;  // reported at the next Write when not empty

  void Hold(bool hold) {
    {
      std::lock_guard lock(mutex);
      held = hold;
    }
    changed.notify_all();
  }
  // The predicate runs with the mutex held, so it reads the fields directly and must not call
  // Hold, which locks the same mutex. The result is the predicate's last value, so a hang becomes
  // a failed check after 10 s.
  template <class Predicate>
  bool WaitFor(Predicate predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, predicate);
  }
};

class SeenOutput final : public Output {
 public:
  explicit SeenOutput(std::shared_ptr<Seen> seen, std::optional<std::chrono::milliseconds> tick = std::nullopt)
      : seen_(std::move(seen)), tick_(tick) {}
  std::string Name() const override { return "seen output"; }
  void Write(const Record& record, OutputReports& reports) override {
    std::unique_lock lock(seen_->mutex);
    seen_->in_write = true;
    seen_->changed.notify_all();
    // The wait gives up the mutex while it sleeps, so the test can still look at the fields and
    // call Hold.
    seen_->changed.wait(lock, [this] { return !seen_->held; });
    seen_->in_write = false;
    seen_->lines.push_back(std::get<BeaconRecord>(record).line.Str());
    seen_->writers.push_back(std::this_thread::get_id());
    // With a null new set nothing is blocked and the first argument is ignored: the call only
    // stores the mask of the thread that runs Write.
    pthread_sigmask(SIG_BLOCK, nullptr, &seen_->mask);
    // The exchange empties the field, so a problem is reported by one Write only.
    if (!seen_->problem.empty()) reports.Problem(std::exchange(seen_->problem, ""));
    seen_->changed.notify_all();
  }
  std::optional<std::chrono::milliseconds> TickEvery() const override { return tick_; }
  void Tick(OutputReports& /*reports*/) override {
    std::lock_guard lock(seen_->mutex);
    ++seen_->ticks;
    seen_->changed.notify_all();
  }
  void Close(OutputReports& /*reports*/) override {
    std::lock_guard lock(seen_->mutex);
    ++seen_->closes;
  }

 private:
  std::shared_ptr<Seen> seen_;
  std::optional<std::chrono::milliseconds> tick_;
};

// The number is also the text: Beacon(7) is written as "7", so the lines show which records came
// through and in what order.
Record Beacon(int n) { return BeaconRecord{n, Text(std::to_string(n))}; }

// Notices from earlier tests may still be in the list, so a caller compares with a count taken
// beforehand.
long NoticesWith(const std::string& part) {
  const std::vector<std::string>& notices = PlatformNotices();
  return std::count_if(notices.begin(), notices.end(),
                       [&part](const std::string& notice) { return notice.find(part) != std::string::npos; });
}

// Worked out at each call, so the time allowed runs from the Finish and not from the start of the
// test.
auto Soon() { return std::chrono::steady_clock::now() + Scaled(5s); }

TEST(OutputRunner, AHeldOutputNeverHoldsTheHandOff) {
  auto seen = std::make_shared<Seen>();
  seen->Hold(true);
  OutputRunner runner(std::make_unique<SeenOutput>(seen), true);
  runner.Take(Beacon(0));
  ASSERT_TRUE(seen->WaitFor([&] { return seen->in_write; }));
  for (int n = 1; n <= 3; ++n) runner.Take(Beacon(n));  // returns with the output still held
  EXPECT_TRUE(seen->lines.empty());
  seen->Hold(false);
  EXPECT_TRUE(runner.Finish(Soon()));
  EXPECT_EQ(seen->lines, (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_NE(seen->writers.front(), std::this_thread::get_id());
  EXPECT_EQ(seen->closes, 1);
  EXPECT_EQ(runner.Dropped(), 0u);
}

TEST(OutputRunner, AFullQueueDropsTheOldestCountsThemAndSaysSoOnce) {
  auto seen = std::make_shared<Seen>();
  seen->Hold(true);
  const long told_before = NoticesWith("seen output: cannot keep up");
  OutputRunner runner(std::make_unique<SeenOutput>(seen), true, 4);
  runner.Take(Beacon(0));
  // Without this wait record 0 could still be in the queue when it fills, and would be dropped as
  // a seventh.
  ASSERT_TRUE(seen->WaitFor([&] { return seen->in_write; }));
  for (int n = 1; n <= 10; ++n) runner.Take(Beacon(n));
  seen->Hold(false);
  EXPECT_TRUE(runner.Finish(Soon()));
  // Record 0 is already in Write and takes no place. Records 1 to 4 fill the queue, then each of 5
  // to 10 pushes out the oldest: 1 to 6 are dropped, 7 to 10 remain.
  EXPECT_EQ(seen->lines, (std::vector<std::string>{"0", "7", "8", "9", "10"}));
  EXPECT_EQ(runner.Dropped(), 6u);
  EXPECT_EQ(NoticesWith("seen output: cannot keep up"), told_before + 1);
}

TEST(OutputRunner, TheEndWaitsNoLongerThanItsDeadline) {
  auto seen = std::make_shared<Seen>();
  seen->Hold(true);
  auto runner = std::make_unique<OutputRunner>(std::make_unique<SeenOutput>(seen), true);
  runner->Take(Beacon(0));
  ASSERT_TRUE(seen->WaitFor([&] { return seen->in_write; }));
  EXPECT_FALSE(runner->Finish(std::chrono::steady_clock::now() + 50ms));
  // Destroying the runner must not join the held thread: the Hold(false) that frees it comes only
  // afterwards. The output's shared pointer keeps Seen alive for that thread.
  runner.reset();  // the thread left behind still holds its output
  seen->Hold(false);
  EXPECT_TRUE(seen->WaitFor([&] { return seen->closes == 1; }));
  EXPECT_EQ(seen->lines, std::vector<std::string>{"0"});
}

TEST(OutputRunner, TheOutputsThreadTakesNoSignal) {
  auto seen = std::make_shared<Seen>();
  OutputRunner runner(std::make_unique<SeenOutput>(seen), true);
  runner.Take(Beacon(0));
  ASSERT_TRUE(runner.Finish(Soon()));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGCHLD, SIGWINCH, SIGUSR1}) {
    EXPECT_EQ(sigismember(&seen->mask, signal), 1) << "signal " << signal;
  }
  // A new thread inherits its creator's mask, so signals blocked here for the thread's sake and
  // not restored would show as 1.
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_EQ(sigismember(&mine, SIGTERM), 0) << "the caller's mask is as it was";
}

TEST(OutputRunner, UnthreadedEachRecordIsWrittenAsItIsTaken) {
  auto seen = std::make_shared<Seen>();
  // Five records pass a limit of 2 without a loss, since each is written before Take returns.
  OutputRunner runner(std::make_unique<SeenOutput>(seen), false, 2);
  for (int n = 0; n < 5; ++n) {
    runner.Take(Beacon(n));
    EXPECT_EQ(seen->lines.size(), static_cast<std::size_t>(n + 1));
  }
  EXPECT_EQ(seen->writers.front(), std::this_thread::get_id());
  EXPECT_TRUE(runner.Finish(Soon()));
  EXPECT_EQ(seen->closes, 1);
  EXPECT_EQ(runner.Dropped(), 0u) << "a simulation loses nothing";
}

TEST(OutputRunner, AReportedProblemLastsOnTheMainThread) {
  auto seen = std::make_shared<Seen>();
  seen->problem = "the disk is full";
  OutputRunner runner(std::make_unique<SeenOutput>(seen), false);
  runner.Take(Beacon(0));
  EXPECT_TRUE(PlatformProblemLasts("the disk is full"));
}

TEST(OutputRunner, TicksWhileNoRecordComesAndNeverUnthreaded) {
  auto seen = std::make_shared<Seen>();
  OutputRunner runner(std::make_unique<SeenOutput>(seen, 5ms), true);
  EXPECT_TRUE(seen->WaitFor([&] { return seen->ticks >= 3; }));
  EXPECT_TRUE(runner.Finish(Soon()));

  auto unthreaded = std::make_shared<Seen>();
  OutputRunner simulated(std::make_unique<SeenOutput>(unthreaded, 5ms), false);
  simulated.Take(Beacon(0));
  // Four tick periods go by, so a tick made on the way into the second Take would be counted too.
  std::this_thread::sleep_for(20ms);
  simulated.Take(Beacon(1));
  EXPECT_EQ(unthreaded->ticks, 0);
}

}  // namespace

#include "web/live_feed.h"

#include <chrono>

#include "web/archive_reader.h"
#include "web/json_text.h"
#include "web/queries.h"
#include "web/requests.h"

LiveFeed::LiveFeed(std::string archive, std::function<void(std::string)> publish)
    : archive_(std::move(archive)), publish_(std::move(publish)), thread_([this] { Run(); }) {}

LiveFeed::~LiveFeed() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void LiveFeed::Watched(bool watched) {
  {
    const std::lock_guard lock(mutex_);
    watched_ = watched;
    if (watched) ++watches_;
  }
  changed_.notify_all();
}

void LiveFeed::Run() {
  using Clock = std::chrono::steady_clock;
  SqliteDb db;
  long long version = -1;
  unsigned long long watch = 0;
  Clock::time_point published;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || watched_; });
    if (stopping_) return;
    const bool new_watch = watch != watches_;
    watch = watches_;
    lock.unlock();
    const Clock::time_point now = Clock::now();
    // Opened afresh with each event that is due anyway: a file made or replaced since is seen.
    const bool due = new_watch || now - published >= std::chrono::milliseconds(PublishAtLeastEveryMs);
    if (due) db.reset();
    std::string error;
    if (!db) db = OpenArchiveForReading(archive_, error);
    const long long seen = db ? QueryInteger(db.get(), "PRAGMA data_version", 0) : 0;
    if (due || seen != version) {
      publish_("data: " + (db ? NowJson(db.get(), NowMs()) : "{\"error\":" + JsonText(error) + "}") + "\n\n");
      version = seen;
      published = now;
    }
    lock.lock();
    changed_.wait_for(lock, std::chrono::milliseconds(LookEveryMs),
                      [this, watch] { return stopping_ || watches_ != watch; });
  }
}

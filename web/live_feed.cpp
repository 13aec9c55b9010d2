/*
 * Runs one thread that reads the archive and hands finished event texts to a callback, one per
 * language. Watched and the destructor change flags under the mutex and wake that thread. The lock
 * is let go while the archive is read and the events go out, so a slow read does not hold up
 * Watched.
 */
#include "web/live_feed.h"

#include <chrono>

#include "web/archive_reader.h"
#include "web/json_text.h"
#include "web/queries.h"
#include "web/requests.h"

namespace {

// In the order of the channels.
constexpr Language ChannelLanguages[LiveFeed::Channels] = {Language::English, Language::Italian};

}  // namespace

std::size_t LiveFeed::ChannelOf(std::string_view query) {
  Language language = Language::English;
  for (std::size_t start = 0; start <= query.size();) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string_view parameter = query.substr(start, end - start);
    if (parameter.starts_with("lang=")) ParseLanguage(std::string(parameter.substr(5)), language);
    // At the last parameter end is the query's size, so start passes it and the loop ends:
    // "a=1&lang=it" gives the ends 3 and 11.
    start = end + 1;
  }
  return language == Language::Italian ? 1 : 0;
}

// thread_ is declared last in the class, so the other members exist before Run touches them.
LiveFeed::LiveFeed(std::string archive, std::function<void(std::size_t, std::string)> publish)
    : archive_(std::move(archive)), publish_(std::move(publish)), thread_([this] { Run(); }) {}

// Setting the flag under the lock keeps Run from missing it between its test and its sleep.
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
    // Copied under the lock: a watch begun during the publishing differs from it and cuts the wait
    // below short.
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
      const UtcMs at = NowMs();
      for (std::size_t channel = 0; channel < Channels; ++channel) {
        publish_(
            channel,
            "data: " + (db ? NowJson(db.get(), at, ChannelLanguages[channel]) : "{\"error\":" + JsonText(error) + "}") +
                "\n\n");
      }
      version = seen;
      published = now;
    }
    lock.lock();
    changed_.wait_for(lock, std::chrono::milliseconds(LookEveryMs),
                      [this, watch] { return stopping_ || watches_ != watch; });
  }
}

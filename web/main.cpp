// meteobcn-web: the archive as a web page, in a process of its own.
#include <malloc.h>
#include <signal.h>
#include <sqlite3.h>

#include <cstdio>
#include <thread>

#include "archive/archive_location.h"
#include "web/front.h"
#include "web/live_feed.h"
#include "web/options.h"
#include "web/routes.h"
#include "web/server.h"

int main(int argc, char** argv) {
  const WebOptions options = ParseWebOptions(argc, argv);
  switch (options.mode) {
    case WebOptions::Mode::Help:
      std::fputs(WebHelpText().c_str(), stdout);
      return 0;
    case WebOptions::Mode::Version:
      std::puts("meteobcn-web " METEOBCN_VERSION);
      return 0;
    case WebOptions::Mode::UsageError:
      std::fprintf(stderr, "meteobcn-web: %s\n%s", options.error.c_str(), WebHelpText().c_str());
      return 2;
    case WebOptions::Mode::Serve:
      break;
  }
  WebSettings settings{ArchivePathSetting(), options.refresh_s};
  if (settings.archive == ArchiveOff || settings.archive.empty()) {
    std::fprintf(stderr, "meteobcn-web: %s is %s: there is no archive to serve\n", ArchiveVariable,
                 settings.archive.empty() ? "not set and there is no default place" : "off");
    return 1;
  }
  // Before SQLite's first use: its memory statistics take one global mutex for every allocation,
  // which would serialise the workers.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
#ifdef M_ARENA_MAX
  // glibc's arena per allocating thread would each keep what a burst freed.
  mallopt(M_ARENA_MAX, 2);
#endif
  // The stop signals are taken by a thread of their own; the server's threads never see them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  const FrontLimits limits;
  Routes routes(limits);
  AddRoutes(routes, settings);
  WebFront front(limits, [&routes](Connection& connection) { routes.Answer(connection); });
  LiveFeed feed(settings.archive,
                [&front](std::size_t channel, std::string event) { front.Publish(channel, std::move(event)); });
  front.ServeEvents(EventsPath, LiveFeed::Channels, LiveFeed::ChannelOf,
                    [&feed](bool watched) { feed.Watched(watched); });
  const std::string problem = front.Listen(options.host, options.port);
  if (!problem.empty()) {
    std::fprintf(stderr, "meteobcn-web: cannot listen on %s:%d: %s\n", options.host.c_str(), options.port,
                 problem.c_str());
    return 1;
  }
  routes.SetListening(front.ListeningSocket());
  const bool v6 = options.host.find(':') != std::string::npos;
  std::fprintf(stderr, "meteobcn-web: serving %s on http://%s%s%s:%d/\n", settings.archive.c_str(), v6 ? "[" : "",
               options.host.c_str(), v6 ? "]" : "", front.Port());
  std::thread stopper([&front, &routes, stop] {
    int signal = 0;
    sigwait(&stop, &signal);
    routes.SetListening(INVALID_SOCKET);  // a streamed export ends at its next part
    front.Stop();
  });
  stopper.detach();
  front.Run();
  return 0;
}

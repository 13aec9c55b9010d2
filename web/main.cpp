// meteobcn-web: the archive as a web page, in a process of its own.
#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <thread>

#include "archive/archive_location.h"
#include "web/options.h"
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
      // A wrong command line ends with 2, a failure to serve with 1.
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
  // The stop signals are taken by a thread of their own; the server's threads never see them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  // Must come before any thread starts: a new thread inherits the mask, and sigwait needs the
  // signals blocked in every thread.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  httplib::Server server;
  AddRoutes(server, settings);
  // With port 0 the system picks the port, and the result is that number or negative on failure. A
  // fixed port is bound in the condition below.
  const int port = options.port == 0 ? server.bind_to_any_port(options.host) : options.port;
  if (port < 0 || (options.port != 0 && !server.bind_to_port(options.host, options.port))) {
    std::fprintf(stderr, "meteobcn-web: cannot listen on %s:%d\n", options.host.c_str(), options.port);
    return 1;
  }
  const bool v6 = options.host.find(':') != std::string::npos;
  std::fprintf(stderr, "meteobcn-web: serving %s on http://%s%s%s:%d/\n", settings.archive.c_str(), v6 ? "[" : "",
               options.host.c_str(), v6 ? "]" : "", port);
  // Stopping the server from here makes listen_after_bind return, and main then ends normally.
  std::thread stopper([&server, stop] {
    int signal = 0;
    sigwait(&stop, &signal);
    server.stop();
  });
  // Not joined, since the thread would still be waiting in sigwait if listening ended without a
  // signal.
  stopper.detach();
  return server.listen_after_bind() ? 0 : 1;
}

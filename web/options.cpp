/*
 * Turns the command line into a WebOptions, starting from its defaults and going through the
 * arguments from left to right. The helpers check a value's form and write it straight into the
 * options. The first error ends the reading and decides the mode, even after a --help.
 */
#include "web/options.h"

#include <string_view>

#include "web/requests.h"

namespace {

// At most five digits are read, so value cannot overflow an int. It may have been changed even
// when the result is false.
bool WholeNumber(std::string_view text, int most, int& value) {
  if (text.empty() || text.size() > 5) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= most;
}

// "ADDR:PORT", "[IPV6]:PORT".
bool Listen(std::string_view text, WebOptions& options) {
  // The last colon parts the port, since an IPv6 address holds colons itself: "[::1]:8080" gives
  // "[::1]" and "8080", and the brackets are then taken off.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view host = text.substr(0, colon);
  if (host.front() == '[') {
    // Fewer than three characters would be "[" or "[]", with no address inside.
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  }
  options.host = std::string(host);
  return WholeNumber(text.substr(colon + 1), 65535, options.port);
}

}  // namespace

WebOptions ParseWebOptions(int argc, char** argv) {
  WebOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      options.mode = WebOptions::Mode::Help;
    } else if (arg == "--version") {
      options.mode = WebOptions::Mode::Version;
    } else if (arg == "--listen" && has_value) {
      if (!Listen(argv[++i], options)) {
        options.error = "--listen " + Quoted(argv[i]) + ": expected ADDR:PORT, like 127.0.0.1:8080 or [::1]:8080";
      }
    } else if (arg == "--refresh" && has_value) {
      // WholeNumber has no lower bound, so 0 is refused here. The increment comes first, so the
      // message below quotes the value and not the option.
      if (!WholeNumber(argv[++i], 3600, options.refresh_s) || options.refresh_s < 1) {
        options.error = "--refresh " + Quoted(argv[i]) + ": expected seconds from 1 to 3600";
      }
    } else {
      options.error = "unknown argument " + Quoted(arg) + " (or its value is missing)";
    }
    if (!options.error.empty()) {
      options.mode = WebOptions::Mode::UsageError;
      break;
    }
  }
  return options;
}

std::string WebHelpText() {
  return "Usage: meteobcn-web [--listen ADDR:PORT] [--refresh SECONDS]\n"
         "Serves the weather archive that meteobcn writes as a web page, read-only.\n"
         "  --listen ADDR:PORT  where to listen (default 127.0.0.1:8080; port 0: any free port)\n"
         "  --refresh SECONDS   how often the page asks for new records when not pushed (default 10)\n"
         "  --help, --version\n"
         "The archive: METEOBCN_ARCHIVE, else $STATE_DIRECTORY/archive.sqlite, else\n"
         "$XDG_STATE_HOME/meteobcn/archive.sqlite, else ~/.local/state/meteobcn/archive.sqlite.\n";
}

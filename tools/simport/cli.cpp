/*
 * Walks a command line and hands its options to a callback, writes a path to a file, and turns
 * stop signals into a flag. The signal handler does nothing but set that flag; a main loop reads
 * it through StopRequested, so a stop takes effect between two turns of the loop and not in the
 * middle of one.
 */
#include "tools/simport/cli.h"

#include <algorithm>
#include <csignal>
#include <fstream>

namespace simport {
namespace {

volatile std::sig_atomic_t stop_requested = 0;
void RequestStop(int) { stop_requested = 1; }

bool Among(std::initializer_list<std::string_view> names, const std::string& option) {
  return std::find(names.begin(), names.end(), option) != names.end();
}

}  // namespace

bool WalkOptions(const std::vector<std::string>& args, std::initializer_list<std::string_view> flags,
                 std::initializer_list<std::string_view> valued, bool& help, std::string& error,
                 const OptionTaker& take) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--help" || option == "-h") {
      help = true;
    } else if (Among(flags, option)) {
      if (!take(option, "")) return false;
    } else if (!Among(valued, option)) {
      error = "unknown option \"" + option + "\" (see --help)";
      return false;
    } else if (i + 1 == args.size() || args[i + 1].empty()) {
      // The next argument counts as the value whatever it looks like: "--log --trace" passes
      // "--trace" as the value of "--log".
      error = option + " needs a value";
      return false;
    } else if (!take(option, args[++i])) {
      return false;
    }
  }
  return true;
}

bool WritePathFile(const char* tool, const std::string& file, const std::string& path) {
  std::ofstream out(file);
  out << path << "\n";
  // A file that could not be opened leaves the stream failed through the output above, so that
  // case is reported here too.
  if (!out) {
    std::cerr << tool << ": " << file << ": cannot write the path\n";
    return false;
  }
  return true;
}

bool StopRequested() { return stop_requested != 0; }

void CatchStopSignals() {
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  std::signal(SIGHUP, RequestStop);
  // With SIGPIPE ignored, a write to a closed pipe returns EPIPE instead of ending the process,
  // and Port::WriteSome can record the reason.
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace simport

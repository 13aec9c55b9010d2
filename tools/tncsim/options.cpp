/*
 * Turns the arguments into an Options value and supplies the help text. WalkOptions splits the
 * arguments and calls the lambda take for each known option; take stores the value or sets error
 * and returns false. Options is returned only if the whole walk succeeds, so a half-filled one
 * does not reach the caller.
 */
#include "tools/tncsim/options.h"

#include "tools/simport/cli.h"
#include "tools/simport/port.h"

namespace tncsim {

// Repeats the defaults of Options and the limits of ParseOptions as plain text, so a change there
// has to be made here as well.
std::string Usage() {
  return "usage: tncsim [--device PATH [--baud N]] [--path-file FILE] [--log FILE]\n"
         "              [--play FILE [--play-interval SECONDS]] [--trace]\n"
         "A TNC with a text command interpreter: \"cmd:\" prompts, MYCALL, UNPROTO, MONITOR, ECHO,\n"
         "CONV; in converse mode every line ending in CR is a transmitted packet.\n"
         "  --device PATH         use a serial device instead of a new pseudo-terminal\n"
         "  --baud N              speed of the device (default 9600)\n"
         "  --path-file FILE      also write the pseudo-terminal's path to FILE\n"
         "  --log FILE            append transmitted packets, time-stamped, to FILE (default: stdout)\n"
         "  --play FILE           pass the packets of FILE (monitor form, one per line) to the\n"
         "                        program as heard traffic, in converse mode, over and over\n"
         "  --play-interval S     seconds between heard packets, 1..3600 (default 20)\n"
         "  --trace               show the dialogue on standard error\n";
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options options;
  // The last branch does not compare the name: what reaches it is --play-interval. A new option
  // with a value needs its own branch before it, or its value would be read as seconds. If an
  // option is given twice, the later value wins.
  const auto take = [&](const std::string& option, const std::string& value) {
    if (option == "--trace") {
      options.trace = true;
    } else if (option == "--device") {
      options.device = value;
    } else if (option == "--baud") {
      // The range check stores the number, then the table decides: "96x" fails the first test,
      // 12345 passes it and fails the second.
      if (!simport::ParseNumber(value, 1, 1'000'000, options.baud) || !simport::BaudConstant(options.baud)) {
        error = "--baud " + value + ": not a serial speed (300, 1200, 2400, 4800, 9600, 19200, ...)";
        return false;
      }
    } else if (option == "--path-file") {
      options.path_file = value;
    } else if (option == "--log") {
      options.log_file = value;
    } else if (option == "--play") {
      options.play_file = value;
    } else if (!simport::ParseNumber(value, 1, 3600, options.play_interval_s)) {
      error = "--play-interval " + value + ": not a whole number of seconds from 1 to 3600";
      return false;
    }
    return true;
  };
  // These lists decide which names take can see, so they have to agree with its branches. --help
  // does not end the walk: an unknown option after it still gives an error.
  if (!simport::WalkOptions(args, {"--trace"},
                            {"--device", "--baud", "--path-file", "--log", "--play", "--play-interval"}, options.help,
                            error, take))
    return std::nullopt;
  return options;
}

}  // namespace tncsim

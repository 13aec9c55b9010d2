/*
 * Turns the command line into an Options value, or into an error text and an empty result.
 * ParseOptions leaves the walk over the arguments to simport::WalkOptions and gives it a callback
 * that checks each value and stores it; --start goes through ParseStart, and scenario names are
 * looked up in the same table that Usage prints.
 */
#include "tools/wm918sim/options.h"

#include <cstdio>

#include "tools/simport/cli.h"

namespace wm918sim {

std::optional<std::time_t> ParseStart(const std::string& text) {
  // The length test comes first so that the fixed positions exist; sscanf alone would accept
  // shorter fields, such as a one-digit month.
  const bool shaped = text.size() >= 16 && text[4] == '-' && text[7] == '-' && text[10] == ' ' && text[13] == ':';
  if (!shaped) return std::nullopt;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  // %n stores the number of characters read so far and does not count as a field. "2026-12-05
  // 14:30" gives 5 fields and used 16, with ":07" added 6 and 19; trailing text leaves used short
  // of the size and is refused.
  const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%n:%2d%n", &year, &month, &day, &hour, &minute,
                                 &used, &second, &used);
  if (fields < 5 || static_cast<std::size_t>(used) != text.size()) return std::nullopt;
  std::tm wanted{};
  wanted.tm_year = year - 1900;
  wanted.tm_mon = month - 1;
  wanted.tm_mday = day;
  wanted.tm_hour = hour;
  wanted.tm_min = minute;
  wanted.tm_sec = second;
  // Lets mktime work out whether daylight saving applies at that time.
  wanted.tm_isdst = -1;
  // mktime rewrites its argument, so it gets a copy, and comparing that with the numbers typed
  // shows a carry: 30 February 2026 comes back as day 2 of month 3.
  std::tm normalised = wanted;
  const std::time_t when = std::mktime(&normalised);
  // mktime carries 30 February into March: such a date does not exist.
  if (when == -1 || normalised.tm_mday != day || normalised.tm_mon != month - 1 || normalised.tm_hour != hour ||
      normalised.tm_min != minute || second > 59)
    return std::nullopt;
  return when;
}

std::string Usage() {
  std::string text =
      "usage: wm918sim [--device PATH | --stdout] [--path-file FILE] [--scenario NAME]\n"
      "                [--seed N] [--duration SECONDS] [--start \"YYYY-MM-DD HH:MM\"]\n"
      "A WM-918 weather station: the five groups at the station's cadence (wind every 5 s, the\n"
      "others every 10 s) on a new pseudo-terminal, whose path is printed first.\n"
      "  --device PATH      write to a serial device (9600 baud, 8N1) instead\n"
      "  --stdout           write the frames to standard output\n"
      "  --path-file FILE   also write the pseudo-terminal's path to FILE\n"
      "  --seed N           the model's random seed (default 1): the same seed, the same weather\n"
      "  --duration S       stop after S seconds (default: run until stopped)\n"
      "  --start TIME       the station clock at the start (default: now)\n"
      "  --scenario NAME    one of:\n";
  for (const ScenarioInfo& info : Scenarios()) {
    // Pads names to 16 columns, so a name may not be longer: the unsigned subtraction would wrap
    // to a huge count.
    text += "      " + std::string(info.name) + std::string(16 - std::string(info.name).size(), ' ') + info.what + "\n";
  }
  return text;
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options options;
  bool output_chosen = false;
  auto choose_output = [&](Options::Output output, const std::string& option) {
    // A second choice is refused even if it repeats the first, as in --stdout given twice.
    if (output_chosen) {
      error = option + ": choose one of --device and --stdout";
      return false;
    }
    output_chosen = true;
    options.output = output;
    return true;
  };
  const auto take = [&](const std::string& option, const std::string& value) {
    if (option == "--stdout") {
      return choose_output(Options::Output::StandardOutput, option);
    }
    if (option == "--device") {
      options.device = value;
      return choose_output(Options::Output::Device, option);
    }
    if (option == "--path-file") {
      options.path_file = value;
    } else if (option == "--scenario") {
      const std::optional<Scenario> scenario = ScenarioByName(value);
      if (!scenario) {
        error = "--scenario " + value + ": no such scenario (see --help for the list)";
        return false;
      }
      options.scenario = *scenario;
    } else if (option == "--seed") {
      if (!simport::ParseNumber<std::uint32_t>(value, 0, UINT32_MAX, options.seed)) {
        error = "--seed " + value + ": not a whole number from 0 to 4294967295";
        return false;
      }
    } else if (option == "--duration") {
      if (!simport::ParseNumber(value, 0, 10'000'000, options.duration_s)) {
        error = "--duration " + value + ": not a whole number of seconds from 0 to 10000000";
        return false;
      }
    } else {
      // --start is the one option left here, so an option added to the list below needs its own
      // branch above.
      options.start = ParseStart(value);
      if (!options.start) {
        error = "--start " + value + ": not a date and time of the form \"2026-12-05 14:30\"";
        return false;
      }
    }
    return true;
  };
  if (!simport::WalkOptions(args, {"--stdout"},
                            {"--device", "--path-file", "--scenario", "--seed", "--duration", "--start"}, options.help,
                            error, take))
    return std::nullopt;
  return options;
}

}  // namespace wm918sim

#include "app/environment.h"

#include "app/telemetry_setting.h"
#include "archive/archive_location.h"
#include "platform/host/aprs_is_framing.h"
#include "platform/host/startup.h"

std::span<const EnvironmentSetting> EnvironmentSettings() {
  static constexpr EnvironmentSetting settings[] = {
      {AprsIsPasscodeVariable, "the passcode of the APRS-IS login (default -1, unverified)", true},
      {ArchiveKeepVariable, "the days the archive keeps, pruned once an hour (unset: all)", true},
      {TelemetryVariable, "minutes between APRS telemetry reports, 10 to 1440 (unset: none)", true},
      {PollNsVariable, "nanoseconds of one poll of the emulated PC (for tests)", false},
  };
  return settings;
}

/*
 * Returns the system to its start-up state by calling each module's own reset in turn. Registered
 * callbacks, such as the health reader, the record taker and the log copy, stay in place, so a
 * host running the system again need not register them again.
 */
#include "core/system_state.h"

#include "config/configuration.h"
#include "config/tnc_dialogue.h"
#include "core/handoff.h"
#include "core/health.h"
#include "core/log_window.h"
#include "core/shared.h"
#include "core/state.h"
#include "core/telemetry.h"
#include "core/tnc_monitor.h"
#include "display/weather.h"
#include "serial/serial.h"
#include "station/frames.h"
#include "trend/beacon_status.h"
#include "trend/history.h"

void ResetSystemState() {
  ResetSerialState();
  ResetSharedState();
  ResetLoopState();
  ResetLogWindowState();
  ResetHandoffState();
  ResetHealthState();
  ResetTelemetryState();
  ResetTncMonitorState();
  ResetFrameState();
  ResetWeatherState();
  ResetTrendState();
  ResetScheduleState();
  ResetTncDialogueState();
  // Last: the settings' defaults overwrite the shared ones they own, and the port tables.
  ResetConfigurationState();
}

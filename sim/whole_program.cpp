/*
 * Builds the inputs of a station run and reads back what it sent on the air. StationScenario joins
 * the configuration text, the station's frames on com[1] and a default TNC model on com[2] under
 * one time limit. BeaconsSent replays port 2's bytes through a model with the same default
 * options.
 */
#include "sim/whole_program.h"

wm918::Readings CalmReadings() {
  wm918::Readings calm;
  calm.wind_tenths_mps = 20;
  calm.gust_tenths_mps = 30;  // 6.7 mph
  return calm;
}

std::string ConfigText(const ConfigSettings& settings) {
  std::string text =
      "* scenario station\n"
      "COM1\n"
      "COM2\n"
      "9600\n"
      "240\n";
  text += settings.comment + "\n";
  text += settings.header + "\n";
  text += settings.beacon_minutes + "\n";
  text += settings.alert_minutes + "\n";
  text += settings.schedule + "\n";
  for (const std::string& command : settings.tnc_commands) text += command + "\n";
  return text;
}

Scenario StationScenario(const ConfigSettings& settings, const ReadingsAt& readings, std::uint64_t run_ms,
                         const SendsFrame& sends) {
  Scenario scenario;
  scenario.config_file = ConfigText(settings);
  scenario.com[1] = StationLink(readings, run_ms, sends);
  scenario.com[2].present = true;
  scenario.com[2].responder = TncResponder();
  scenario.run_limit_ms = run_ms;
  return scenario;
}

std::vector<ReceivedLine> BeaconsSent(const ScenarioResult& result) { return ReplayTnc(result.sent[2]).Packets(); }

std::string Trimmed(std::string row) {
  // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased.
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

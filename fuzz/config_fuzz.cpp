// METEOBCN.INI through the reader and the TNC set-up: the entries, the port set-up on the
// simulated PC, the dialogue with a TNC that answers every line with its prompt, and the report
// that --check prints. The station line is fixed: a station port that cannot be set up ends the
// program, which would end the fuzzing too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/configuration.h"
#include "config/entry_records.h"
#include "config/tnc_dialogue.h"
#include "fuzz/fuzz_system.h"
#include "trend/beacon_status.h"

namespace {

LinkScript PromptingTnc() {
  LinkScript tnc;
  tnc.present = true;
  tnc.responder = [](std::uint8_t sent, std::uint64_t) {
    return sent == '\r' ? std::string("\r\ncmd:") : std::string();
  };
  return tnc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteFuzzedConfig("COM1 4 $3F8\r\n" + std::string(reinterpret_cast<const char*>(data), size));
  std::array<LinkScript, 5> com{};
  com[1].present = true;
  com[2] = PromptingTnc();
  StartFuzzedSystem(com);
  InitTnc();

  ConfigFile.Open(ConfigFileName);
  ReadSettings();
  for (int entry = 1; entry <= EntryCount; ++entry) EntryReport(entry);
  for (int index = 1; index <= ScheduleCount; ++index) ScheduleEntryReport(index);
  while (!ConfigFile.AtEnd()) {
    ReadEntry(ConfigLine);
    LearnMyCall(ConfigLine);
  }
  ConfigFile.Close();
  HeaderReport();
  return 0;
}

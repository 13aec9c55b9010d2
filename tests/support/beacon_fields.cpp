#include "tests/support/beacon_fields.h"

#include <algorithm>
#include <cstdlib>

#include "sim/whole_program.h"

namespace {

std::size_t FieldsLength(const std::string& beacon) {
  const std::size_t humidity = beacon.find('h', ScenarioHeader.size());
  return humidity == std::string::npos ? beacon.size() : humidity + 3 - ScenarioHeader.size();
}

}  // namespace

std::string Fields(const std::string& beacon) { return beacon.substr(ScenarioHeader.size(), FieldsLength(beacon)); }

std::string Remark(const std::string& beacon) {
  return beacon.substr(std::min(beacon.size(), ScenarioHeader.size() + FieldsLength(beacon)));
}

int FieldValue(const std::string& beacon, char letter) {
  const std::string fields = Fields(beacon);
  const std::size_t at = fields.find(letter);
  return at == std::string::npos ? -1 : std::atoi(fields.c_str() + at + 1);
}

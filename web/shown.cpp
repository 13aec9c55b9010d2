/*
 * Looks up rows of ObservationReadings and turns their labels, values and coded words into what
 * the page displays; WordOf finds its row through ReadingNamed.
 */
#include "web/shown.h"

#include "common/units.h"

std::string_view LabelOf(const ObservationReading& reading, Language language) {
  return language == Language::Italian ? reading.italian : reading.english;
}

std::optional<double> Shown(const ObservationReading& reading, std::optional<double> value) {
  if (!value) return std::nullopt;
  return Convert(*value, reading.unit.to_shown);
}

const ObservationReading* ReadingNamed(std::string_view name) {
  for (const ObservationReading& reading : ObservationReadings) {
    if (reading.name == name) return &reading;
  }
  return nullptr;
}

std::string WordOf(std::string_view reading, long long code, Language language) {
  const ObservationReading* row = ReadingNamed(reading);
  // An unknown reading has no row, so an empty span stands in and the code ends up as its number,
  // such as "7".
  for (const CodeWord& word : row != nullptr ? row->words : std::span<const CodeWord>()) {
    if (word.code == code) return std::string(language == Language::Italian ? word.word : word.english);
  }
  return std::to_string(code);
}

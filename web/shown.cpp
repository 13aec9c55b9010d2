#include "web/shown.h"

#include "common/units.h"

namespace {

// The station's codes (the WM-918's forecast and pressure trend) and their words; the Italian ones
// are the screen's.
struct CodeWord {
  std::string_view reading;
  long long code;
  std::string_view english, italian;
};
constexpr CodeWord CodeWords[] = {
    {"forecast", 1, "Sunny", "Sereno"},         {"forecast", 2, "Cloudy", "Nuvoloso"},
    {"forecast", 4, "Changeable", "Variabile"}, {"forecast", 8, "Rain", "Pioggia"},
    {"trend", 1, "rising", "in salita"},        {"trend", 2, "steady", "stazionaria"},
    {"trend", 4, "falling", "in discesa"},
};

}  // namespace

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
  for (const CodeWord& word : CodeWords) {
    if (word.reading == reading && word.code == code) {
      return std::string(language == Language::Italian ? word.italian : word.english);
    }
  }
  return std::to_string(code);
}

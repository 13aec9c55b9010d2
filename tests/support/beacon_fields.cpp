/*
 * Splits a report at one point, just past the humidity, so that its fields and its tail always
 * join up to the whole report again. The beacon functions first drop as many characters as
 * ScenarioHeader has, then use the same split. Letters are looked up in the fields part alone, so
 * one in the remark is not taken for a field.
 */
#include "tests/support/beacon_fields.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "sim/whole_program.h"

namespace {

std::size_t FieldsLength(const std::string& report) {
  const std::size_t humidity = report.find('h');
  // The humidity is 'h' and two figures: in 275/010g005t074P000b10130h55 the 'h' is at 25, so the
  // length is 28.
  return humidity == std::string::npos ? report.size() : std::min(report.size(), humidity + 3);
}

std::string ReportOfBeacon(const std::string& beacon) {
  return beacon.substr(std::min(beacon.size(), ScenarioHeader.size()));
}

}  // namespace

std::string ReportOf(const ReportFigures& f) {
  return f.direction + "/" + f.speed + "g" + f.gust + "t" + f.temperature + "P" + f.rain + "b" + f.pressure + "h" +
         f.humidity;
}

std::string ReportFields(const std::string& report) { return report.substr(0, FieldsLength(report)); }

std::string ReportTail(const std::string& report) { return report.substr(FieldsLength(report)); }

std::string FiguresOf(const std::string& report, char letter) {
  const std::string fields = ReportFields(report);
  const std::size_t at = fields.find(letter);
  if (at == std::string::npos) return "";
  const auto figures_end = std::find_if(fields.begin() + static_cast<std::ptrdiff_t>(at) + 1, fields.end(),
                                        [](unsigned char c) { return std::isalpha(c) != 0; });
  return std::string(fields.begin() + static_cast<std::ptrdiff_t>(at) + 1, figures_end);
}

std::string Fields(const std::string& beacon) { return ReportFields(ReportOfBeacon(beacon)); }

std::string Remark(const std::string& beacon) { return ReportTail(ReportOfBeacon(beacon)); }

int FieldValue(const std::string& beacon, char letter) {
  const std::string fields = Fields(beacon);
  const std::size_t at = fields.find(letter);
  // A field of dots reads as 0, since atoi finds no digits there.
  return at == std::string::npos ? -1 : std::atoi(fields.c_str() + at + 1);
}

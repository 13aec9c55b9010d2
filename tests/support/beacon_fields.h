// Reading a report back by its fields, and writing one for the unit tests that finish or read a
// report: the order of the fields and their letters are written down here alone. A report is
// WxReport as the system builds it; a beacon of the scenarios is the position header and a report.
#pragma once

#include <string>

// The figures of each field as the report writes them (missing readings as dots); by default those
// of a calm, dry day at 1013 mb.
struct ReportFigures {
  std::string direction = "275";
  std::string speed = "010";
  std::string gust = "005";
  std::string temperature = "074";
  std::string rain = "000";  // the total since midnight, "P"
  std::string pressure = "10130";
  std::string humidity = "55";
};

// The report of these figures, in the system's order: 275/010g005t074P000b10130h55.
std::string ReportOf(const ReportFigures& figures = {});

// A report's fields, up to and with the humidity, and what follows them: the remark and the suffix.
std::string ReportFields(const std::string& report);
std::string ReportTail(const std::string& report);
// The figures after a field letter, up to the next letter ("005" of r005); empty when the report has
// no such field.
std::string FiguresOf(const std::string& report, char letter);

// The same of a beacon of the scenarios.
std::string Fields(const std::string& beacon);
std::string Remark(const std::string& beacon);
// The number after a field letter; -1 when the beacon has no such field.
int FieldValue(const std::string& beacon, char letter);

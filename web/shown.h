// A reading of the list as the page shows it: its label in the page's language, its value in the
// screen's units; and the station's coded words (forecast, trend) in the page's language.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/readings.h"
#include "web/queries.h"

std::string_view LabelOf(const ObservationReading& reading, Language language);
std::optional<double> Shown(const ObservationReading& reading, std::optional<double> value);
// The row of the list named so (nullptr: none).
const ObservationReading* ReadingNamed(std::string_view name);
// The word of a coded reading's code in the language; the code's number when it is not known.
std::string WordOf(std::string_view reading, long long code, Language language);

// Each record as one JSON object on one line (no line end): the form of the JSON lines output, and
// of the payloads of the outputs that carry JSON.
#pragma once

#include <string>

#include "records/records.h"

std::string RecordJson(const Record& record);

// The JSON string of a code page 437 text (with its quotes), and of UTF-8 text.
std::string JsonCp437(const Text& text);
std::string JsonUtf8(const std::string& text);
// A reading as a JSON number, or null for a missing sensor or a reading out of range.
std::string JsonReading(const Reading& reading);
// "2026-12-05T14:00:00.000Z"
std::string IsoUtc(UtcMs at_ms);

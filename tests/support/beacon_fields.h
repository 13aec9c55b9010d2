// Reading a beacon of the scenarios back: its weather fields after the position header, up to the
// humidity, and what follows them, the remark and the suffix.
#pragma once

#include <string>

std::string Fields(const std::string& beacon);
std::string Remark(const std::string& beacon);
// The number after a field letter; -1 when the beacon has no such field.
int FieldValue(const std::string& beacon, char letter);

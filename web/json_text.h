// JSON values for the page's data: strings with everything that could end a script or a tag
// escaped as well, numbers rounded to the hundredth, and null.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::string JsonText(std::string_view utf8);
std::string JsonNumber(std::optional<double> value);

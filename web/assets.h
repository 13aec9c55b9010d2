// The files the page needs, built into the program: nothing comes from the Internet.
#pragma once

#include <string_view>

extern const std::string_view AppJs;
extern const std::string_view StyleCss;
extern const std::string_view IconSvg;

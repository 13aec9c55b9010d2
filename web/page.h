// The HTML of the pages: a frame with the navigation, its content drawn by app.js; and the page
// that says why the archive cannot be read.
#pragma once

#include <string>
#include <string_view>

#include "web/requests.h"

std::string HtmlEscaped(std::string_view text);
// span: nullptr for the now page.
std::string PageHtml(const Span* span, Language language, int refresh_s);
std::string ProblemHtml(const std::string& message, Language language);

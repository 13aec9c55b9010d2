// The HTML of the pages: a frame with the navigation, its content drawn by app.js; and the page
// that says why the archive cannot be read.
#pragma once

#include <string>
#include <string_view>

#include "web/requests.h"
#include "web/summaries.h"

std::string HtmlEscaped(std::string_view text);
// span: nullptr for the now page.
std::string PageHtml(const Span* span, Language language, int refresh_s);
std::string ProblemHtml(const std::string& message, Language language);
// The summaries there are; one month's or year's, with its table.
std::string SummaryListHtml(const SummaryList& list, Language language);
std::string SummaryPageHtml(const Summary& summary, Units units, Language language);

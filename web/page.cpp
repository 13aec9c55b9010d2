/*
 * Builds the HTML documents as strings: a frame for /app.js to fill in the browser, and a static
 * page for an archive that cannot be read. PageHtml and ProblemHtml pick the texts by language,
 * then join Head and Navigation with a body. The script gets its settings from the data-
 * attributes of body. A span is passed as a pointer into Spans, and its address tells which one is
 * meant.
 */
#include "web/page.h"

namespace {

// The labels in spans stand in the order of Spans, since both are read with the same index.
struct PageTexts {
  std::string_view lang, title, now, spans[4], other_lang, other_name, problem;
};

const PageTexts& Texts(Language language) {
  static const PageTexts english{
      "en",       "Weather station",           "Now", {"24 hours", "7 days", "30 days", "Year"}, "it",
      "Italiano", "The archive cannot be read"};
  static const PageTexts italian{"it",
                                 "Stazione meteo",
                                 "Adesso",
                                 {"24 ore", "7 giorni", "30 giorni", "Anno"},
                                 "en",
                                 "English",
                                 "L'archivio non si può leggere"};
  return language == Language::Italian ? italian : english;
}

std::string Head(const PageTexts& texts, std::string_view title) {
  return "<!DOCTYPE html>\n<html lang=\"" + std::string(texts.lang) +
         "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         HtmlEscaped(title) +
         "</title><link rel=\"stylesheet\" href=\"/style.css\"><link rel=\"icon\" href=\"/icon.svg\"></head>";
}

std::string Navigation(const PageTexts& texts, const Span* current, Language language) {
  // ParseLanguage takes a missing lang as English, so only Italian has to be carried from link to
  // link.
  const std::string query = language == Language::Italian ? "?lang=it" : "";
  std::string nav = "<header><h1>" + std::string(texts.title) + "</h1><nav><a href=\"/" + query + "\"" +
                    (current == nullptr ? " aria-current=\"page\"" : "") + ">" + std::string(texts.now) + "</a>";
  for (std::size_t i = 0; i < Spans.size(); ++i) {
    nav += "<a href=\"/plot/" + std::string(Spans[i].name) + query + "\"" +
           (current == &Spans[i] ? " aria-current=\"page\"" : "") + ">" + std::string(texts.spans[i]) + "</a>";
  }
  // The language link leads back to the page being shown: on the English 7d plot it is
  // /plot/7d?lang=it.
  const std::string here = current == nullptr ? "/" : "/plot/" + std::string(current->name);
  return nav + "<a href=\"" + here + "?lang=" + std::string(texts.other_lang) + "\" lang=\"" +
         std::string(texts.other_lang) + "\">" + std::string(texts.other_name) + "</a></nav></header>";
}

}  // namespace

// Works in one pass, so the ampersand of an entity just written is not escaped again. Both kinds
// of quote are replaced, so the result also fits inside an attribute value.
std::string HtmlEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string PageHtml(const Span* span, Language language, int refresh_s) {
  const PageTexts& texts = Texts(language);
  std::string title(texts.title);
  // The subtraction gives the index only for a pointer into Spans: &Spans[2] gives 2, hence "30
  // days". A pointer to a copy would break it.
  if (span != nullptr) title += " - " + std::string(texts.spans[span - Spans.data()]);
  return Head(texts, title) + "<body data-page=\"" + (span == nullptr ? "now" : "plot") + "\" data-span=\"" +
         (span == nullptr ? "" : std::string(span->name)) + "\" data-lang=\"" + std::string(texts.lang) +
         "\" data-refresh=\"" + std::to_string(refresh_s) + "\">" + Navigation(texts, span, language) +
         "<p id=\"problem\" role=\"alert\" hidden></p><main id=\"content\"></main>"
         "<script src=\"/app.js\"></script></body></html>\n";
}

// With nullptr, Navigation marks Now as current and the language link leads to /, whichever page
// was asked for.
std::string ProblemHtml(const std::string& message, Language language) {
  const PageTexts& texts = Texts(language);
  return Head(texts, texts.problem) + "<body>" + Navigation(texts, nullptr, language) + "<h2>" +
         std::string(texts.problem) + "</h2><p id=\"problem\" role=\"alert\">" + HtmlEscaped(message) +
         "</p></body></html>\n";
}

/*
 * Builds whole HTML pages by joining strings. Each page function picks the texts of its language,
 * then puts together the head, the navigation and its own body. The now and plot pages leave the
 * main element empty and pass what the script needs in data attributes of the body, while the
 * summary pages carry their content ready made. Language and units travel in the links' queries,
 * so each link has to repeat them or the choice is lost.
 */
#include "web/page.h"

#include <cstdio>

namespace {

// Filled by position in Texts: a member added or moved here needs the same change in both
// languages, or the texts shift without an error. The views point at string literals, which live
// as long as the program.
struct PageTexts {
  std::string_view lang, title, now, spans[4], summaries, other_lang, other_name, problem;
  std::string_view monthly, yearly, units, metric, us, text, previous, next, none;
};

const PageTexts& Texts(Language language) {
  static const PageTexts english{"en",
                                 "Weather station",
                                 "Now",
                                 {"24 hours", "7 days", "30 days", "Year"},
                                 "Summaries",
                                 "it",
                                 "Italiano",
                                 "The archive cannot be read",
                                 "Monthly summary",
                                 "Yearly summary",
                                 "Units",
                                 "metric",
                                 "US",
                                 "plain text",
                                 "previous",
                                 "next",
                                 "The archive holds no roll-up yet."};
  static const PageTexts italian{"it",
                                 "Stazione meteo",
                                 "Adesso",
                                 {"24 ore", "7 giorni", "30 giorni", "Anno"},
                                 "Riepiloghi",
                                 "en",
                                 "English",
                                 "L'archivio non si può leggere",
                                 "Riepilogo mensile",
                                 "Riepilogo annuale",
                                 "Unità",
                                 "metriche",
                                 "USA",
                                 "testo semplice",
                                 "precedente",
                                 "successivo",
                                 "L'archivio non ha ancora riepiloghi."};
  return language == Language::Italian ? italian : english;
}

// The title is escaped here, so callers pass it as plain text. The body element is left to them,
// as the pages give it different attributes.
std::string Head(const PageTexts& texts, std::string_view title) {
  return "<!DOCTYPE html>\n<html lang=\"" + std::string(texts.lang) +
         "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         HtmlEscaped(title) +
         "</title><link rel=\"stylesheet\" href=\"/style.css\"><link rel=\"icon\" href=\"/icon.svg\"></head>";
}

// here: the page's path; query: what else its address holds ("units=us"), kept by the language's link.
std::string Navigation(const PageTexts& texts, std::string_view here, Language language, std::string_view query = "") {
  // English is the default and adds nothing to an address.
  const std::string lang = language == Language::Italian ? "?lang=it" : "";
  const auto link = [&](const std::string& path, std::string_view name) {
    // The pages of single months and years count as part of the summaries, so "/summary/2024-05"
    // marks that entry as current. The other entries need the exact path.
    const bool current = path == "/summary" ? here.starts_with("/summary") : here == path;
    return "<a href=\"" + path + lang + "\"" + (current ? " aria-current=\"page\"" : "") + ">" + std::string(name) +
           "</a>";
  };
  std::string nav = "<header><h1>" + std::string(texts.title) + "</h1><nav>" + link("/", texts.now);
  // The texts are taken by index, so texts.spans must keep the order of Spans and hold at least as
  // many entries.
  for (std::size_t i = 0; i < Spans.size(); ++i) nav += link("/plot/" + std::string(Spans[i].name), texts.spans[i]);
  nav += link("/summary", texts.summaries);
  // The link to the other language names it even when that is English. The query follows as a
  // further parameter, so it must come without a leading "?" or "&".
  return nav + "<a href=\"" + std::string(here) + "?lang=" + std::string(texts.other_lang) +
         (query.empty() ? "" : "&amp;" + std::string(query)) + "\" lang=\"" + std::string(texts.other_lang) + "\">" +
         std::string(texts.other_name) + "</a></nav></header>";
}

// first tells whether the parameter opens the query or follows another one. The ampersand is
// written as an entity because the result goes into an href attribute.
std::string LangQuery(Language language, bool first) {
  return language == Language::Italian ? (first ? "?lang=it" : "&amp;lang=it") : "";
}

}  // namespace

// Both kinds of quote are replaced as well, so the result fits in an attribute value and not just
// between tags. Bytes of UTF-8 sequences pass unchanged.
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
  // The difference of the pointers is the span's index, so span must point into Spans itself and
  // not at a copy.
  if (span != nullptr) title += " - " + std::string(texts.spans[span - Spans.data()]);
  const std::string here = span == nullptr ? "/" : "/plot/" + std::string(span->name);
  return Head(texts, title) + "<body data-page=\"" + (span == nullptr ? "now" : "plot") + "\" data-span=\"" +
         (span == nullptr ? "" : std::string(span->name)) + "\" data-lang=\"" + std::string(texts.lang) +
         "\" data-refresh=\"" + std::to_string(refresh_s) + "\">" + Navigation(texts, here, language) +
         "<p id=\"problem\" role=\"alert\" hidden></p><main id=\"content\"></main>"
         "<script src=\"/app.js\"></script></body></html>\n";
}

std::string SummaryListHtml(const SummaryList& list, Language language) {
  const PageTexts& texts = Texts(language);
  std::string body = "<main><h2>" + std::string(texts.summaries) + "</h2>";
  if (list.years.empty()) body += "<p>" + std::string(texts.none) + "</p>";
  for (const std::string& year : list.years) {
    body += "<h3><a href=\"/summary/" + year + LangQuery(language, true) + "\">" + std::string(texts.yearly) + " " +
            year + "</a></h3><ul class=\"months\">";
    for (const std::string& month : list.months) {
      // The months are matched to their year by prefix: "2024-05" goes under "2024". The whole
      // list is gone through for each year, and the months keep its order.
      if (month.starts_with(year)) {
        body += "<li><a href=\"/summary/" + month + LangQuery(language, true) + "\">" + month + "</a></li>";
      }
    }
    body += "</ul>";
  }
  return Head(texts, std::string(texts.title) + " - " + std::string(texts.summaries)) + "<body>" +
         Navigation(texts, "/summary", language) + body + "</main></body></html>\n";
}

std::string SummaryPageHtml(const Summary& summary, Units units, Language language) {
  const PageTexts& texts = Texts(language);
  // Path of this page without a query. It serves the navigation, the link to the other units and,
  // with ".txt" added, the plain text.
  char here[32];
  if (summary.month == 0) {
    std::snprintf(here, sizeof here, "/summary/%04d", summary.year);
  } else {
    std::snprintf(here, sizeof here, "/summary/%04d-%02d", summary.year, summary.month);
  }
  const auto neighbour = [&](int step) {
    char path[32];
    if (summary.month == 0) {
      std::snprintf(path, sizeof path, "/summary/%04d", summary.year + step);
    } else {
      // Counting months from year 0 makes the step carry over the year: January 2024 less one is
      // 2024 * 12 + 0 - 1 = 24287, which gives 2023 and the remainder 11, so "/summary/2023-12".
      // Whether the archive has that month is not looked at.
      const int index = summary.year * 12 + summary.month - 1 + step;
      std::snprintf(path, sizeof path, "/summary/%04d-%02d", index / 12, index % 12 + 1);
    }
    return std::string(path);
  };
  // Without a question mark, because Navigation puts it after its lang parameter.
  const std::string units_query = units == Units::Us ? "units=us" : "";
  // The query for the previous and next links. US units in Italian give "?units=us&amp;lang=it",
  // metric in Italian "?lang=it", and metric in English nothing.
  const std::string keep = (units == Units::Us ? "?units=us" : "") + LangQuery(language, units != Units::Us);
  const std::string title =
      std::string(summary.month == 0 ? texts.yearly : texts.monthly) + " " + SummaryTitle(summary);
  std::string body = "<main><h2 id=\"summary-title\">" + title + "</h2><p class=\"links\"><a href=\"" + neighbour(-1) +
                     keep + "\">" + std::string(texts.previous) + "</a> · <a href=\"" + neighbour(1) + keep + "\">" +
                     std::string(texts.next) + "</a> · " + std::string(texts.units) + ": ";
  // The units in use stand as plain text and the others as a link. Metric is the default, so the
  // link back to it just leaves out the units parameter.
  body += units == Units::Us ? "<a href=\"" + std::string(here) + LangQuery(language, true) + "\">" +
                                   std::string(texts.metric) + "</a>, " + std::string(texts.us)
                             : std::string(texts.metric) + ", <a href=\"" + here + "?units=us" +
                                   LangQuery(language, false) + "\">" + std::string(texts.us) + "</a>";
  // The plain text keeps the units but gets no language.
  body += " · <a href=\"" + std::string(here) + ".txt" + (units == Units::Us ? "?units=us" : "") + "\">" +
          std::string(texts.text) + "</a></p>";
  body += "<p class=\"units\">" + std::string(units == Units::Us ? "\u00B0F, in, mph" : "\u00B0C, mm, km/h") + "</p>";
  return Head(texts, std::string(texts.title) + " - " + title) + "<body>" +
         Navigation(texts, here, language, units_query) + body +
         SummaryTableHtml(summary, units, language == Language::Italian) + "</main></body></html>\n";
}

// The navigation is given "/" as its place, so the language link leads to the now page and not
// back to the address that failed. The message is escaped, as it may hold characters such as "<".
std::string ProblemHtml(const std::string& message, Language language) {
  const PageTexts& texts = Texts(language);
  return Head(texts, texts.problem) + "<body>" + Navigation(texts, "/", language) + "<h2>" +
         std::string(texts.problem) + "</h2><p id=\"problem\" role=\"alert\">" + HtmlEscaped(message) +
         "</p></body></html>\n";
}

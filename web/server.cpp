/*
 * Registers the web routes and turns requests into pages, JSON, downloads and plain reports.
 * Handlers that read the archive go through the same steps: the parameters are parsed, with the
 * first problem answered as a 400, then the archive is opened for this one request, with a failure
 * answered as a 503, and then the content is built. The database closes when the handler returns,
 * except for an export, whose stream keeps it until the answer has been sent. What the handlers
 * share is settings, held by reference, so it must outlive the server.
 */
#include "web/server.h"

#include <memory>

#include "web/archive_reader.h"
#include "web/assets.h"
#include "web/export.h"
#include "web/json_text.h"
#include "web/page.h"
#include "web/position.h"
#include "web/queries.h"
#include "web/requests.h"
#include "web/summaries.h"

namespace {

constexpr const char* Html = "text/html; charset=utf-8";
constexpr const char* Json = "application/json";
constexpr const char* Plain = "text/plain; charset=utf-8";
// Used when a series request names no width. Over 24h this makes points of two minutes: 1440
// minutes over 720 columns.
constexpr int DefaultColumns = 720;

// A missing parameter and an empty one look the same here. Where they differ, the caller asks
// has_param first: no width takes the default, while an empty width is refused.
std::string Parameter(const httplib::Request& request, const char* name) {
  return request.has_param(name) ? request.get_param_value(name) : "";
}

void BadRequest(httplib::Response& response, const std::string& message) {
  response.status = 400;
  response.set_content(message + "\n", Plain);
}

// page tells who reads the answer: a person gets the problem as HTML, a script gets it as a JSON
// object.
void Unavailable(httplib::Response& response, const std::string& message, bool page, Language language) {
  response.status = 503;
  if (page) {
    response.set_content(ProblemHtml(message, language), Html);
  } else {
    response.set_content("{\"error\":" + JsonText(message) + "}", Json);
  }
}

// The language of a page or of the JSON's labels, or a 400.
bool RequestedLanguage(const httplib::Request& request, httplib::Response& response, Language& language) {
  const std::string problem = ParseLanguage(Parameter(request, "lang"), language);
  // The response is complete once this has run, so a handler that gets false must return without
  // touching it.
  if (!problem.empty()) BadRequest(response, problem);
  return problem.empty();
}

void ServePage(const httplib::Request& request, httplib::Response& response, const WebSettings& settings,
               const Span* span) {
  Language language = Language::English;
  if (!RequestedLanguage(request, response, language)) return;
  std::string error;
  // The database is opened as a probe and closed again at once: the page holds no readings, but a
  // 503 here spares the visitor a page whose data requests would fail.
  if (!OpenArchiveForReading(settings.archive, error)) return Unavailable(response, error, true, language);
  response.set_content(PageHtml(span, language, settings.refresh_s), Html);
}

void ServeExport(const httplib::Request& request, httplib::Response& response, const WebSettings& settings,
                 ExportFormat format) {
  UtcMs from = 0;
  // A range with from equal to to counts as empty, so the end lies outside it; the added 1 lets
  // the default reach a record of the current millisecond.
  UtcMs to = NowMs() + 1;
  std::vector<std::string> readings;
  std::string problem = ParseReadings(Parameter(request, "readings"), readings);
  if (problem.empty() && request.has_param("from")) problem = ParseTime("from", Parameter(request, "from"), from);
  if (problem.empty() && request.has_param("to")) problem = ParseTime("to", Parameter(request, "to"), to);
  // Checked after both defaults are settled, so a from in the future without a to is refused as
  // well.
  if (problem.empty() && from >= to) problem = "the range is empty: from must come before to";
  if (!problem.empty()) return BadRequest(response, problem);
  std::string error;
  SqliteDb db = OpenArchiveForReading(settings.archive, error);
  if (!db) return Unavailable(response, error, false, Language::English);
  // The provider below runs after this function has returned, so the stream must own the database
  // and the readings. It is shared because httplib keeps the provider in a std::function, which
  // needs a copyable callable.
  auto stream = std::make_shared<ExportStream>(std::move(db), std::move(readings), from, to, format);
  const bool csv = format == ExportFormat::Csv;
  response.set_header("Content-Disposition",
                      csv ? "attachment; filename=\"weather.csv\"" : "attachment; filename=\"weather.json\"");
  response.set_chunked_content_provider(csv ? "text/csv; charset=utf-8" : Json,
                                        [stream](std::size_t, httplib::DataSink& sink) {
                                          std::string part;
                                          // The end is told by sink.done(), and true is still
                                          // returned: false would make httplib treat the answer as
                                          // broken off.
                                          if (!stream->Next(part)) {
                                            sink.done();
                                            return true;
                                          }
                                          // A chunk of length zero marks the end of a chunked
                                          // body, so an empty part is not written; returning true
                                          // has httplib ask for the next one.
                                          return part.empty() || sink.write(part.data(), part.size());
                                        });
}

// The station as the summaries name it: its callsign, and its position from the header.
void StationOf(sqlite3* db, std::string& name, std::string& position) {
  std::string ignored;
  // The highest id is the newest identity. Without one, name stays at the fallback set below and
  // position as the caller passed it.
  const SqliteStatement identity =
      PrepareSql(db, "SELECT callsign, header FROM identity ORDER BY id DESC LIMIT 1", ignored);
  name = "meteobcn";
  if (!identity || sqlite3_step(identity.get()) != SQLITE_ROW) return;
  const auto text = [&](int column) {
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(identity.get(), column));
    // sqlite3_column_text gives a null pointer for NULL, from which a std::string must not be
    // built.
    return std::string(value != nullptr ? value : "");
  };
  // The plain report is ASCII: a callsign is, and anything else is left out.
  const std::string callsign = text(0);
  // One character outside the set, even a lower-case letter, rejects the whole callsign and keeps
  // the fallback name.
  if (!callsign.empty() && callsign.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-/") == std::string::npos) {
    name = callsign;
  }
  if (const std::optional<Position> at = PositionOfHeader(text(1))) position = DegreesMinutes(*at);
}

void ServeSummary(const httplib::Request& request, httplib::Response& response, const WebSettings& settings) {
  Language language = Language::English;
  Units units = Units::Metric;
  int year = 0, month = 0;
  // The groups come from the route's pattern: /summary/2024-07.txt gives 2024, 07 and a matched
  // .txt. A group that took no part converts to an empty string, which ParsePeriod reads as no
  // month.
  std::string problem = ParsePeriod(request.matches[1], request.matches[2], year, month);
  if (problem.empty()) problem = ParseUnits(Parameter(request, "units"), units);
  if (problem.empty()) problem = ParseLanguage(Parameter(request, "lang"), language);
  if (!problem.empty()) return BadRequest(response, problem);
  const bool text = request.matches[3].matched;
  std::string error;
  const SqliteDb db = OpenArchiveForReading(settings.archive, error);
  // The .txt form gets its problem as JSON, the page form as HTML.
  if (!db) return Unavailable(response, error, !text, language);
  const Summary summary = SummaryOf(db.get(), year, month);
  if (!text) return response.set_content(SummaryPageHtml(summary, units, language), Html);
  std::string name, position;
  StationOf(db.get(), name, position);
  // The plain report takes units but no language, although a wrong lang has been refused above all
  // the same.
  response.set_content(SummaryText(summary, units, name, position), Plain);
}

}  // namespace

void AddRoutes(httplib::Server& server, const WebSettings& settings) {
  // Runs once a handler has filled the response, so the 400s and 503s carry these headers too. The
  // policy allows no inline script or style: the pages must take theirs from /app.js and
  // /style.css, and their data from this same server.
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                        "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    // Set for the script, style and icon as well as the data, so browsers keep no copy and fetch
    // them again.
    response.set_header("Cache-Control", "no-store");
  });
  server.Get("/", [&settings](const httplib::Request& request, httplib::Response& response) {
    ServePage(request, response, settings, nullptr);
  });
  // The pattern takes an empty or unknown name too, so that ParseSpan can answer with a 400
  // listing the good ones instead of a bare 404.
  server.Get(R"(/plot/([^/]*))", [&settings](const httplib::Request& request, httplib::Response& response) {
    const Span* span = nullptr;
    const std::string problem = ParseSpan(request.matches[1], span);
    if (!problem.empty()) return BadRequest(response, problem);
    ServePage(request, response, settings, span);
  });
  server.Get("/app.js", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(AppJs.data(), AppJs.size(), "text/javascript; charset=utf-8");
  });
  server.Get("/style.css", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(StyleCss.data(), StyleCss.size(), "text/css; charset=utf-8");
  });
  // The browser asks for /favicon.ico on pages without a link to the icon (a 400's text).
  server.Get(R"(/icon\.svg|/favicon\.ico)", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(IconSvg.data(), IconSvg.size(), "image/svg+xml");
  });
  server.Get("/api/now", [&settings](const httplib::Request& request, httplib::Response& response) {
    Language language = Language::English;
    if (!RequestedLanguage(request, response, language)) return;
    std::string error;
    const SqliteDb db = OpenArchiveForReading(settings.archive, error);
    if (!db) return Unavailable(response, error, false, language);
    // The clock is read once and passed in, so that the whole answer is judged at one instant.
    response.set_content(NowJson(db.get(), NowMs(), language), Json);
  });
  server.Get("/api/series", [&settings](const httplib::Request& request, httplib::Response& response) {
    const Span* span = nullptr;
    int columns = DefaultColumns;
    Language language = Language::English;
    // Unlike width and lang, span is required: a missing one arrives as an empty text, matches no
    // entry and gives a 400. This is what makes the dereference of span below valid.
    std::string problem = ParseSpan(Parameter(request, "span"), span);
    if (problem.empty() && request.has_param("width")) problem = ParseColumns(Parameter(request, "width"), columns);
    if (problem.empty()) problem = ParseLanguage(Parameter(request, "lang"), language);
    if (!problem.empty()) return BadRequest(response, problem);
    std::string error;
    const SqliteDb db = OpenArchiveForReading(settings.archive, error);
    if (!db) return Unavailable(response, error, false, language);
    response.set_content(SeriesJson(db.get(), *span, columns, language), Json);
  });
  server.Get("/summary", [&settings](const httplib::Request& request, httplib::Response& response) {
    Language language = Language::English;
    if (!RequestedLanguage(request, response, language)) return;
    std::string error;
    const SqliteDb db = OpenArchiveForReading(settings.archive, error);
    if (!db) return Unavailable(response, error, true, language);
    response.set_content(SummaryListHtml(SummaryMonths(db.get()), language), Html);
  });
  // The year stops at a dash or a dot, which separates month and suffix. Otherwise the groups are
  // loose, so /summary/2024-7 still arrives and gets a 400 that explains the form, while
  // /summary/2024.pdf matches nothing. A dash with nothing after it is taken as the whole year.
  server.Get(R"(/summary/([^/.-]*)(?:-([^/.]*))?(\.txt)?)",
             [&settings](const httplib::Request& request, httplib::Response& response) {
               ServeSummary(request, response, settings);
             });
  // Both exports share ServeExport and its parameters; the format decides the content type, the
  // file name and how the stream writes.
  server.Get("/export.csv", [&settings](const httplib::Request& request, httplib::Response& response) {
    ServeExport(request, response, settings, ExportFormat::Csv);
  });
  server.Get("/export.json", [&settings](const httplib::Request& request, httplib::Response& response) {
    ServeExport(request, response, settings, ExportFormat::Json);
  });
}

// meteobcn-web's parts: the checks of the query parameters, the escaping, the reading of the
// archive read-only (also from a folder the reader may not write), the bucketed series, the now
// page's marks and the streamed exports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archive/archive_schema.h"
#include "archive/sqlite_db.h"
#include "outputs/archive_output.h"
#include "tests/support/test_folder.h"
#include "web/archive_reader.h"
#include "web/export.h"
#include "web/json_text.h"
#include "web/page.h"
#include "web/position.h"
#include "web/queries.h"
#include "web/requests.h"
#include "web/shown.h"
#include "web/summaries.h"
#include "web/today.h"

namespace {

using nlohmann::json;

// Feeds the web page's parts fixed input and compares their text or JSON with exact expected
// output. Parsers, escaping and positions are tested on plain strings; the remaining reading tests
// write an archive in a fresh folder through ArchiveOutput, close it, then open it read-only and
// pass the connection to the series, summary, today, now or export code. The fixtures build on
// WebArchiveTest, which owns the folder and path. Expected figures depend on the generated
// records, so a change to Observation or to the writing loops shifts many of them. Tests that
// count local days set TZ for their duration.
constexpr UtcMs Start = 1'796'083'200'000;  // 2026-12-01 00:00 UTC
constexpr UtcMs Minute = 60'000;

// One row of the parser table. The name becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores. The call is wrapped in a function so that parsers with
// different arguments and results share one table, and so that it runs inside the test body.
struct ParseCase {
  const char* name;
  std::function<std::string()> parse;
  std::string problem;  // "" for a good value
};

class WebParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(WebParseTest, AValueFromOutsideIsTakenOrGetsItsMessage) { EXPECT_EQ(GetParam().parse(), GetParam().problem); }

// These small wrappers drop the parsed value and hand back only the parser's message, which is
// empty when the text was accepted. The table therefore checks acceptance and wording, not which
// span, width or language came out.
std::string Span_(const std::string& text) {
  const Span* span = nullptr;
  return ParseSpan(text, span);
}
std::string Columns(const std::string& text) {
  int columns = 0;
  return ParseColumns(text, columns);
}
std::string Readings(const std::string& text) {
  std::vector<std::string> readings;
  return ParseReadings(text, readings);
}
// Also checks the parsed value when an expected time is given: a wrong time becomes the non-empty
// text "parsed as ...", which then fails the comparison with "". The default of -1 means that no
// time is compared, as in the cases that expect a refusal.
std::string Time(const std::string& text, UtcMs expected = -1) {
  UtcMs at = -1;
  const std::string problem = ParseTime("from", text, at);
  if (problem.empty() && expected >= 0 && at != expected) return "parsed as " + std::to_string(at);
  return problem;
}
std::string UnitsOf(const std::string& text) {
  Units units = Units::Metric;
  return ParseUnits(text, units);
}
// The year and the month arrive as separate texts, and an empty month asks for the whole year. In
// a message they are joined again, so "2026" with "13" is reported as 2026-13.
std::string Period(const std::string& year_text, const std::string& month_text) {
  int year = 0, month = 0;
  return ParsePeriod(year_text, month_text, year, month);
}
// Starts with the closing quote, because each case puts its own opening quote and the refused text
// in front of it.
const std::string NotAPeriod = "\" is not a year YYYY (1970 or later) or a month YYYY-MM";

std::string Lang(const std::string& text) {
  Language language = Language::English;
  return ParseLanguage(text, language);
}

// Unlike NotAPeriod this starts after the closing quote, so the cases close the quoted text
// themselves before adding it.
const std::string NotATime =
    " is not a time: expected YYYY-MM-DD, YYYY-MM-DDTHH:MM[:SS]Z (UTC) or milliseconds since 1970";

// Good values sit beside values just outside a limit or of the wrong form: width 49 against a
// minimum of 50, 31 April, hour 24, month 0 and 13, and digits too many for the number type.
// Refused text is echoed with markup and quotes as \x escapes, so <b> reads \x3cb\x3e, and 80
// letters are cut to 60 plus "...". A trailing comma in the readings counts as an empty name and
// is refused, while a wholly empty list is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebParseTest,
    ::testing::Values(
        ParseCase{"span_year", [] { return Span_("year"); }, ""},
        ParseCase{"span_unknown", [] { return Span_("1y"); }, "span \"1y\" is not one of 24h, 7d, 30d, year"},
        ParseCase{"span_markup", [] { return Span_("<b>\"x\""); },
                  "span \"\\x3cb\\x3e\\x22x\\x22\" is not one of 24h, 7d, 30d, year"},
        ParseCase{"span_long", [] { return Span_(std::string(80, 'a')); },
                  "span \"" + std::string(60, 'a') + "...\" is not one of 24h, 7d, 30d, year"},
        ParseCase{"width_good", [] { return Columns("800"); }, ""},
        ParseCase{"width_small", [] { return Columns("49"); }, "width \"49\" is not a whole number from 50 to 4000"},
        ParseCase{"width_large", [] { return Columns("99999999999"); },
                  "width \"99999999999\" is not a whole number from 50 to 4000"},
        ParseCase{"width_sign", [] { return Columns("-100"); }, "width \"-100\" is not a whole number from 50 to 4000"},
        ParseCase{"readings_all", [] { return Readings(""); }, ""},
        ParseCase{"readings_two", [] { return Readings("outdoor_temp_c,pressure_hpa"); }, ""},
        ParseCase{"readings_sql", [] { return Readings("at_ms;DROP TABLE observation"); },
                  "reading \"at_ms;DROP TABLE observation\" is not a column of the observations (see docs/archive.md)"},
        ParseCase{"readings_empty_name", [] { return Readings("outdoor_temp_c,"); },
                  "reading \"\" is not a column of the observations (see docs/archive.md)"},
        ParseCase{"time_ms", [] { return Time("1796083200000", Start); }, ""},
        ParseCase{"time_day", [] { return Time("2026-12-01", Start); }, ""},
        ParseCase{"time_minute", [] { return Time("2026-12-01T00:01Z", Start + Minute); }, ""},
        ParseCase{"time_second", [] { return Time("2026-12-01T00:00:30", Start + 30'000); }, ""},
        ParseCase{"time_word", [] { return Time("yesterday"); }, "from \"yesterday\"" + NotATime},
        ParseCase{"time_31_april", [] { return Time("2026-04-31"); }, "from \"2026-04-31\"" + NotATime},
        ParseCase{"time_hour_24", [] { return Time("2026-12-01T24:00Z"); }, "from \"2026-12-01T24:00Z\"" + NotATime},
        ParseCase{"time_huge", [] { return Time("99999999999999999999"); }, "from \"99999999999999999999\"" + NotATime},
        ParseCase{"lang_it", [] { return Lang("it"); }, ""},
        ParseCase{"lang_fr", [] { return Lang("fr"); }, "lang \"fr\" is not en or it"},
        ParseCase{"units_us", [] { return UnitsOf("us"); }, ""},
        ParseCase{"units_si", [] { return UnitsOf("si"); }, "units \"si\" is not metric or us"},
        ParseCase{"period_month", [] { return Period("2026", "12"); }, ""},
        ParseCase{"period_year", [] { return Period("2026", ""); }, ""},
        ParseCase{"period_month_13", [] { return Period("2026", "13"); }, "summary \"2026-13" + NotAPeriod},
        ParseCase{"period_month_0", [] { return Period("2026", "00"); }, "summary \"2026-00" + NotAPeriod},
        ParseCase{"period_1969", [] { return Period("1969", ""); }, "summary \"1969" + NotAPeriod},
        ParseCase{"period_word", [] { return Period("<b>", ""); }, "summary \"\\x3cb\\x3e" + NotAPeriod}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(WebEscapeTest, TextsFromOutsideCannotEndAStringATagOrAScript) {
  EXPECT_EQ(JsonText("a\"b\\c</script>&'\n\x01"), "\"a\\\"b\\\\c\\u003c/script\\u003e\\u0026\\u0027\\u000a\\u0001\"");
  // Characters beyond ASCII pass through unchanged, so units such as the degree sign stay readable
  // in the output.
  EXPECT_EQ(JsonText("quota \u00B0"), "\"quota \u00B0\"");
  EXPECT_EQ(HtmlEscaped("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(JsonNumber(std::nullopt), "null");
  // Numbers are rounded to two decimals, so 1013.249 gives 1013.25. A value that rounds to nothing
  // must not keep its sign: -0.001 gives 0 and not -0.
  EXPECT_EQ(JsonNumber(1013.249), "1013.25");
  EXPECT_EQ(JsonNumber(-0.001), "0");
}

TEST(WebPositionTest, TheHeadersPositionIsReadAsAprsWritesIt) {
  struct Case {
    const char* header;
    std::optional<std::string> shown;
  };
  // The third case has blanks where digits were left out, as APRS allows for a less exact
  // position: they are read as zeros, so "3352.1 " gives 52.10 minutes and "15112.  " gives 12.00.
  // The cases without a result have a latitude of 91 degrees, 60 minutes, no position at all, and
  // a letter that is neither E nor W.
  for (const Case& c : {Case{"!4345.00N/01100.00E_", "43-45.00 N, 011-00.00 E"},
                        Case{"@092345z4903.50N/07201.75W>", "49-03.50 N, 072-01.75 W"},
                        Case{"=3352.1 S\\15112.  E-", "33-52.10 S, 151-12.00 E"},
                        Case{"!9100.00N/01100.00E_", std::nullopt}, Case{"!4360.00N/01100.00E_", std::nullopt},
                        Case{"no position", std::nullopt}, Case{"!4345.00N/01100.00X_", std::nullopt}}) {
    const std::optional<Position> position = PositionOfHeader(c.header);
    EXPECT_EQ(position ? std::optional<std::string>(DegreesMinutes(*position)) : std::nullopt, c.shown) << c.header;
  }
  // West is negative and the minutes are sixtieths of a degree: 72 + 1.75 / 60 = 72.029167, with
  // the sign turned.
  EXPECT_NEAR(PositionOfHeader("!4903.50N/07201.75W>")->longitude_deg, -72.029167, 1e-6);
}

// The common record of these tests. The second argument of ValueReading is the number of decimals,
// so 10132 stands for 1013.2 hPa, 10 for 1.0 m/s and temp_tenths 143 for 14.3 °C. Readings not set
// here, such as the wind chill, stay without a value, which the export test relies on.
ObservationRecord Observation(UtcMs at_ms, int temp_tenths) {
  ObservationRecord r;
  r.at_ms = at_ms;
  r.outdoor_temp_c = ValueReading(temp_tenths, 1);
  r.pressure_hpa = ValueReading(10132, 1);
  r.wind_speed_mps = ValueReading(10, 1);
  // The rain counter is the number of whole hours since Start: integer division keeps it at 0 up
  // to 00:50 and makes it 1 at 01:00. Tests that begin at another time replace it.
  r.rain_total_mm = ValueReading(static_cast<int>((at_ms - Start) / 3'600'000));
  return r;
}

class WebArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new folder for each test keeps one test's archive from being found by the next; the
    // archive file itself is not made here, which the test of a missing archive needs.
    folder_ = FreshTestFolder("web_test_");
    path_ = (folder_ / "archive.sqlite").string();
  }
  void TearDown() override {
    // Deleting the files needs write and search rights on the folder, so the owner's rights are
    // set again first, as a test may have changed them.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(folder_);
  }
  // Observations every 10 minutes over days, the temperature rising by 0.1 each.
  void Write(int days, std::function<void(ArchiveOutput&, OutputReports&)> more = nullptr) {
    ArchiveOutput archive(ArchiveSettings{path_, std::nullopt, 2000});
    OutputReports reports;
    // 144 records of 10 minutes make one day. Record i is at i times 10 minutes and has i tenths
    // of a degree, so one day ends at 23:50 with 14.3 °C and ten days end with record 1439 at
    // 143.9 °C.
    for (int i = 0; i < days * 144; ++i) archive.Write(Observation(Start + i * 10 * Minute, i), reports);
    // Runs after the observations and before Close, so the extra records go through the same
    // writer and are in the archive once Write returns. As the call happens within Write, a lambda
    // may hold references to the caller's locals.
    if (more) more(archive, reports);
    archive.Close(reports);
  }
  // Opens the archive the way the page does. A failure is reported with EXPECT because the ASSERT
  // macros return without a value and so cannot be used in a function that returns the connection.
  SqliteDb Read() {
    std::string error;
    SqliteDb db = OpenArchiveForReading(path_, error);
    EXPECT_TRUE(db) << error;
    return db;
  }
  std::filesystem::path folder_;
  std::string path_;
};

TEST_F(WebArchiveTest, AMissingOrOlderArchiveIsSaid) {
  std::string error;
  EXPECT_FALSE(OpenArchiveForReading(path_, error));
  EXPECT_EQ(error, "there is no archive at " + path_ + " (yet): meteobcn makes it with its first records");
  {
    // Stops the upgrade at version 1, which gives a real archive of an older layout; the reader
    // must refuse it and name both versions.
    SqliteDb db = OpenSqlite(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    ASSERT_EQ(UpgradeArchive(db.get(), 1), "");
  }
  EXPECT_FALSE(OpenArchiveForReading(path_, error));
  EXPECT_EQ(error, "the archive " + path_ + " has version 1, this page reads version " +
                       std::to_string(ArchiveVersion) + " (meteobcn upgrades it when it runs)");
  // Of this version, but without the column of a reading the list has gained since.
  {
    SqliteDb db = OpenSqlite(path_, SQLITE_OPEN_READWRITE, error);
    // Without a version argument the upgrade goes on to the current one, so the version check
    // passes afterwards and the dropped column alone is what the reader can object to.
    ASSERT_EQ(UpgradeArchive(db.get()), "");
    ASSERT_TRUE(ExecSql(db.get(), "ALTER TABLE observation DROP COLUMN wind_chill_min_c", error)) << error;
  }
  EXPECT_FALSE(OpenArchiveForReading(path_, error));
  EXPECT_EQ(error, "the archive " + path_ +
                       " has no columns yet for readings newer than it (meteobcn adds them when it runs)");
}

// As the web page's service has it (ReadOnlyPaths=): in a child that may not write the folder.
int ReadInAFolderNotWritable(const std::filesystem::path& folder, const std::string& path) {
  // A child process is used because the change of user cannot be undone in the test itself. It
  // leaves by _exit on every path, so that neither the test framework's remaining work nor exit
  // handlers run twice. Its code tells the result: 0 for 144 rows read, 1 for no open archive, 2
  // for another count, 3 for a failed change of user, 4 for a folder that is still writable.
  const pid_t child = ::fork();
  if (child == 0) {
    // Root passes over permission bits, so the child gives up root first. The group goes before
    // the user: once the user id is no longer root's, the process may not change its group.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    // Makes sure the precondition holds before anything is read, since a success in a writable
    // folder would prove nothing about a read-only one.
    if (::access(folder.c_str(), W_OK) == 0) ::_exit(4);
    std::string error;
    const SqliteDb db = OpenArchiveForReading(path, error);
    if (!db) {
      std::fprintf(stderr, "%s\n", error.c_str());
      ::_exit(1);
    }
    ::_exit(QueryInteger(db.get(), "SELECT count(*) FROM observation", -1) == 144 ? 0 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit code; it gives -1, which differs from all codes the
  // child uses.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(WebArchiveTest, TheArchiveIsReadFromAFolderTheReaderMayNotWriteWithOrWithoutTheWriter) {
  Write(1);
  // The owner keeps all rights while the group and others may only list and enter the folder: a
  // reader under another user can reach the files but cannot create a WAL or index beside them.
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
  // The reader runs as another user, so the files must be readable whatever mask they were created
  // with. The WAL and its index need not exist after the writer has closed, hence the check before
  // the change.
  for (const char* file : {"archive.sqlite", "archive.sqlite-wal", "archive.sqlite-shm"}) {
    if (std::filesystem::exists(folder_ / file)) ::chmod((folder_ / file).c_str(), 0644);
  }
  // The writer stopped, its WAL and index left.
  EXPECT_EQ(ReadInAFolderNotWritable(folder_, path_), 0);
  // The writer running, with records in its WAL.
  {
    std::string error;
    const SqliteDb writer = OpenSqlite(path_, SQLITE_OPEN_READWRITE, error);
    // A committed write gives the WAL content, and the connection stays open to the end of the
    // block so that the reader meets a live writer. The table is a separate one, which leaves the
    // count of observations at 144.
    ASSERT_TRUE(ExecSql(writer.get(), "CREATE TABLE scratch (x); INSERT INTO scratch VALUES (1)", error)) << error;
    ::chmod((folder_ / "archive.sqlite-wal").c_str(), 0644);
    ::chmod((folder_ / "archive.sqlite-shm").c_str(), 0644);
    EXPECT_EQ(ReadInAFolderNotWritable(folder_, path_), 0);
  }
  // Nothing beside the file: it alone holds everything.
  std::filesystem::remove(folder_ / "archive.sqlite-wal");
  // Both side files go together, as the index only describes a WAL. The database file must then be
  // enough for all 144 rows.
  std::filesystem::remove(folder_ / "archive.sqlite-shm");
  EXPECT_EQ(ReadInAFolderNotWritable(folder_, path_), 0);
}

// A span and a plot width in columns, with the roll-up table the series should read and the number
// of buckets it should return for ten days of records.
struct SeriesCase {
  const char* span;
  int columns;
  const char* level;
  std::size_t buckets;
};

class WebSeriesTest : public WebArchiveTest, public ::testing::WithParamInterface<SeriesCase> {};

// Ten days of records, up to the last: each span reads the roll-up whose rows fit its buckets, in
// buckets aligned on their size (the first one partly in the span), the year in local days.
TEST_P(WebSeriesTest, ASpanIsBucketedFromItsRollupInAlignedBuckets) {
  Write(10);
  const SeriesCase& c = GetParam();
  const Span* span = nullptr;
  // Must stop the test on failure: span would still be null and is dereferenced below.
  ASSERT_EQ(ParseSpan(c.span, span), "");
  const SqliteDb db = Read();
  const json series = json::parse(SeriesJson(db.get(), *span, c.columns, Language::English));
  EXPECT_EQ(series["level"], c.level);
  EXPECT_EQ(series["t"].size(), c.buckets);
  // The last record (1439 tenths) is the maximum of every span.
  EXPECT_DOUBLE_EQ(series["series"]["outdoor_temp_c"]["max"].back().get<double>(), 143.9);
}

// A day in 96 columns gives quarter hours; it starts at 23:50, inside the 23:45 bucket, so 97 are
// touched. Seven days have 168 hours, fewer than the 1000 columns, so the hour is the bucket,
// again with one more for the partial first. Thirty days in 60 columns give buckets of 12 hours,
// of which ten days fill 20. The year has one bucket a day, hence 10 although 2000 columns are
// offered: stretches without records give no buckets.
INSTANTIATE_TEST_SUITE_P(Cases, WebSeriesTest,
                         ::testing::Values(SeriesCase{"24h", 96, "rollup_minute", 97},
                                           SeriesCase{"7d", 1000, "rollup_hour", 169},
                                           SeriesCase{"30d", 60, "rollup_hour", 20},
                                           SeriesCase{"year", 2000, "rollup_hour", 10}),
                         [](const ::testing::TestParamInfo<SeriesCase>& info) {
                           // Compared as a std::string, since comparing two const char* would
                           // compare addresses and not the text.
                           return std::string(info.param.span == std::string("24h") ? "day" : info.param.span);
                         });

// The time zone of a test, for the days a page counts in; the one before afterwards.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    const char* before = std::getenv("TZ");
    had_ = before != nullptr;
    // Copied before setenv, because the pointer from getenv may no longer be valid once the
    // variable changes.
    if (had_) before_ = before;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Puts the environment back and calls tzset again, so the C library's own copy of the zone
  // follows. TZ belongs to the whole process, so without this later tests would count their days
  // in this zone.
  ~LocalZone() {
    if (had_) {
      ::setenv("TZ", before_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Keeps a TZ that was not set apart from one set to an empty text, as the two are restored
  // differently.
  bool had_ = false;
  std::string before_;
};

// Central Europe, whose summer time began on 28 March 2027 at 02:00 (a POSIX rule: no tzdata needed).
constexpr const char* Rome = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST_F(WebArchiveTest, AYearIsPlottedInLocalDaysAndItsRainPerLocalDayAcrossSummerTime) {
  const LocalZone zone(Rome);
  // An observation every 10 minutes through 26 to 29 March, local (95 hours), the rain counter a
  // millimetre up each hour.
  const UtcMs first = 1'806'015'600'000;  // 26 March 00:00 local, 2027-03-25T23:00Z
  {
    ArchiveOutput archive(ArchiveSettings{path_, std::nullopt, 2000});
    OutputReports reports;
    // Four days less the hour skipped on the 28th are 95 hours, with six records in each: 570 in
    // all.
    for (int i = 0; i < 95 * 6; ++i) {
      ObservationRecord r = Observation(first + i * 10 * Minute, i);
      // Replaces the counter of Observation, which counts from Start and not from this first
      // record. Here i / 6 runs from 0 in the first hour to 94 in the last.
      r.rain_total_mm = ValueReading(i / 6);
      archive.Write(r, reports);
    }
    archive.Close(reports);
  }
  const Span* year = nullptr;
  ASSERT_EQ(ParseSpan("year", year), "");
  const SqliteDb db = Read();
  // Kept as text, so the searches also fix the form and order of the arrays. The four rain sums,
  // 23 + 24 + 23 + 24, add up to 94 mm, the whole rise of the counter, so no rise is lost or
  // counted twice at the midnights.
  const std::string json = SeriesJson(db.get(), *year, 1000, Language::English);
  // Local midnights: 26 to 28 March at 23:00 UTC the day before, 29 March at 22:00 after the change.
  EXPECT_NE(json.find("\"t\":[1806015600000,1806102000000,1806188400000,1806271200000]"), std::string::npos)
      << json.substr(json.find("\"t\":["), 120);
  // The day of the change has 23 hours, and so 23 mm; so has the first, whose first hour's rise
  // came before its first observation.
  EXPECT_NE(json.find("\"rain\":{\"bar_ms\":86400000,\"t\":[1806015600000,1806102000000,1806188400000,"
                      "1806271200000],\"mm\":[23,24,23,24]}"),
            std::string::npos)
      << json.substr(json.find("\"rain\""));
}

// A hand-made February, local time of Rome (UTC+1): an observation every 10 minutes on its first
// three days, 5.0 °C but a high of 12.3 at 14:20 and a low of -2.1 at 06:10 on the 1st; 5 mm of
// rain at 10:00 on the 2nd; wind 2 m/s from the east, gusts of 4, but one of 20 m/s from the west
// at 15:40 on the 3rd.
class WebSummaryTest : public WebArchiveTest {
 protected:
  // Runs with TZ already set, since zone_ is a member and is built before SetUp. The base's SetUp
  // must come first, as it makes the path the archive is written to.
  void SetUp() override {
    WebArchiveTest::SetUp();
    const UtcMs first = 1'801'436'400'000;  // 1 February 2027 00:00 local, 2027-01-31T23:00Z
    ArchiveOutput archive(ArchiveSettings{path_, std::nullopt, 2000});
    OutputReports reports;
    for (int i = 0; i < 3 * 144; ++i) {
      // Both are counted from local midnight of the 1st, so day 0 is the 1st. Record 86 has minute
      // 860 of day 0, which is 14:20, the time of the high.
      const int day = i / 144, minute_of_day = i % 144 * 10;
      ObservationRecord r;
      r.at_ms = first + i * 10 * Minute;
      const bool high = day == 0 && minute_of_day == 14 * 60 + 20, low = day == 0 && minute_of_day == 6 * 60 + 10;
      r.outdoor_temp_c = ValueReading(high ? 123 : low ? -21 : 50, 1);
      // The counter stands at 10 mm, then at 15 from minute 600 of the 2nd on. The fall of 5 mm is
      // thus a single step between 09:50 and 10:00, and the starting 10 must not be taken for
      // rain.
      r.rain_total_mm = ValueReading(day > 1 || (day == 1 && minute_of_day >= 600) ? 15 : 10);
      const bool squall = day == 2 && minute_of_day == 15 * 60 + 40;
      r.wind_speed_mps = ValueReading(20, 1);
      r.gust_speed_mps = ValueReading(squall ? 200 : 40, 1);
      r.wind_direction_deg = ValueReading(squall ? 270 : 90);
      archive.Write(r, reports);
    }
    archive.Close(reports);
  }
  // As a member it spans SetUp, the test body and TearDown, so writing and reading count days in
  // the same zone.
  const LocalZone zone_{Rome};
};

TEST_F(WebSummaryTest, AMonthHasEachDaysFiguresWithTheirTimesAndTheMonthsBelow) {
  const SqliteDb db = Read();
  // Days on which the figure never changes show 00:00, so the first of equal values gives the
  // time. The one squall from 270 gives the 3rd its highest gust and that gust's direction, while
  // the dominant direction stays 090 with the other 143 records. Days without records have only
  // their number. The speeds are m/s times 3.6: 2 gives 7.2, 4 gives 14.4 and 20 gives 72.0.
  const std::string text =
      SummaryText(SummaryOf(db.get(), 2027, 2), Units::Metric, "N0CALL", "43-45.00 N, 011-00.00 E");
  EXPECT_EQ(
      text,
      "MONTHLY CLIMATOLOGICAL SUMMARY for Feb 2027\n\n"
      "NAME: N0CALL\n"
      "POSITION: 43-45.00 N, 011-00.00 E\n"
      "TEMPERATURE (C), RAIN (mm), WIND SPEED (km/h), TIMES LOCAL\n\n"
      "DAY   MEAN   HIGH   TIME    LOW   TIME    RAIN  AVG WIND   HIGH   TIME  DIR  DOM DIR\n"
      "------------------------------------------------------------------------------------\n"
      " 01    5.0   12.3  14:20   -2.1  06:10     0.0       7.2   14.4  00:00  090      090\n"
      " 02    5.0    5.0  00:00    5.0  00:00     5.0       7.2   14.4  00:00  090      090\n"
      " 03    5.0    5.0  00:00    5.0  00:00     0.0       7.2   72.0  15:40  270      090\n"
      " 04\n" +
          [] {
            // February 2027 has 28 days, so the numbers 05 to 28 follow, one to a line and with
            // nothing after them.
            std::string rest;
            for (int day = 5; day <= 28; ++day) rest += (day < 10 ? " 0" : " ") + std::to_string(day) + "\n";
            return rest;
          }() +
          "------------------------------------------------------------------------------------\n"
          "       5.0   12.3     01   -2.1     01     5.0       7.2   72.0     03  270      090\n");
  // In US units.
  const std::string us = SummaryText(SummaryOf(db.get(), 2027, 2), Units::Us, "N0CALL", "");
  EXPECT_NE(us.find("TEMPERATURE (F), RAIN (in), WIND SPEED (mph)"), std::string::npos);
  // Converted and then rounded: 12.3 °C is 54.14 °F, -2.1 °C is 28.22 °F, and gusts of 4 m/s are
  // 8.95 mph, printed as 8.9 because the exact figure is 8.948.
  EXPECT_NE(us.find("\n 01   41.0   54.1  14:20   28.2  06:10    0.00       4.5    8.9  00:00  090      090\n"),
            std::string::npos)
      << us;
  // The month's 5 mm are 0.197 in, shown as 0.20 since inches get two decimals, and 20 m/s are
  // 44.7 mph.
  EXPECT_NE(us.find("      41.0   54.1     01   28.2     01    0.20       4.5   44.7     03  270      090\n"),
            std::string::npos);
}

TEST_F(WebSummaryTest, TheNowPageHasTodaysExtremesWithTheirMinutesAndTheRainByLocalDayMonthAndYear) {
  const SqliteDb db = Read();
  const UtcMs evening = 1'801'436'400'000 + 2 * 86'400'000 + 18 * 3'600'000;  // 3 February 18:00 local
  // TodayJson returns members without the enclosing braces, so they are added here to make an
  // object that can be parsed.
  const json now = json::parse("{" + TodayJson(db.get(), evening, evening, Language::English) + "}");
  const json& extremes = now["today"]["extremes"];
  // Must stop the test when it fails, because the lines below index both entries. Readings without
  // any value that day are left out of the list.
  ASSERT_EQ(extremes.size(), 2u) << "no humidity or pressure in this February";
  EXPECT_EQ(extremes[0]["name"], "outdoor_temp_c");
  EXPECT_EQ(extremes[0]["high"], 5.0);
  EXPECT_EQ(extremes[1]["name"], "gust_speed_mps");
  EXPECT_EQ(extremes[1]["high"], 72.0) << "in km/h";
  EXPECT_EQ(extremes[1]["high_at"], 1'801'436'400'000 + 2 * 86'400'000 + (15 * 60 + 40) * 60'000) << "15:40";
  EXPECT_EQ(extremes[1]["direction_deg"], 270);
  // The counter's single step lies on the 2nd: seen from the 3rd it is yesterday's rain, and it is
  // also all the rain of the month and the year.
  EXPECT_EQ(now["rain"]["today_mm"], 0);
  EXPECT_EQ(now["rain"]["yesterday_mm"], 5);
  EXPECT_EQ(now["rain"]["month_mm"], 5);
  EXPECT_EQ(now["rain"]["year_mm"], 5);
  // The day before: its own high and low, at their minutes.
  const json first = json::parse("{" + TodayJson(db.get(), evening - 2 * 86'400'000, evening, Language::Italian) + "}");
  EXPECT_EQ(first["today"]["extremes"][0]["label"], "Temperatura esterna");
  EXPECT_EQ(first["today"]["extremes"][0]["high_at"], 1'801'436'400'000 + (14 * 60 + 20) * 60'000);
  EXPECT_EQ(first["today"]["extremes"][0]["low"], -2.1);
  EXPECT_EQ(first["today"]["extremes"][0]["low_at"], 1'801'436'400'000 + (6 * 60 + 10) * 60'000);
  // The day before the 1st has no records at all; its rain is given as 0 and not as null.
  EXPECT_EQ(first["rain"]["yesterday_mm"], 0);
  // The day after: yesterday was dry, the month's 5 mm stay.
  const json after = json::parse("{" + TodayJson(db.get(), evening + 86'400'000, evening, Language::English) + "}");
  EXPECT_EQ(after["rain"]["yesterday_mm"], 0);
  EXPECT_EQ(after["rain"]["month_mm"], 5);
}

TEST(WebWordsTest, TheForecastAndTrendAreInThePagesLanguageAndAnUnknownCodeIsItsNumber) {
  EXPECT_EQ(WordOf("forecast", 2, Language::English), "Cloudy");
  EXPECT_EQ(WordOf("forecast", 2, Language::Italian), "Nuvoloso");
  EXPECT_EQ(WordOf("trend", 4, Language::English), "falling");
  EXPECT_EQ(WordOf("trend", 4, Language::Italian), "in discesa");
  // Code 3 has no forecast word, so its digits are returned and the page still shows something
  // that can be looked up.
  EXPECT_EQ(WordOf("forecast", 3, Language::English), "3");
}

TEST_F(WebSummaryTest, AYearHasEachMonthsMeansExtremesAndWettestDay) {
  const SqliteDb db = Read();
  // Month 0 asks for the whole year, with a line for each month in place of each day.
  const std::string text = SummaryText(SummaryOf(db.get(), 2027, 0), Units::Metric, "N0CALL", "");
  EXPECT_NE(text.find("CLIMATOLOGICAL SUMMARY for year 2027\n"), std::string::npos);
  // The first two figures are means of the daily highs and lows: (12.3 + 5.0 + 5.0) / 3 = 7.4 and
  // (-2.1 + 5.0 + 5.0) / 3 = 2.6. The times carry the day in front, and January and March, without
  // records, have only their names.
  EXPECT_NE(text.find("\nJan\nFeb       7.4       2.6    5.0   12.3  01 14:20   -2.1  01 06:10     5.0      5.0      02"
                      "       7.2   72.0  03 15:40  270      090\nMar\n"),
            std::string::npos)
      << text;
  // In the line for the year the extremes and the wettest day are dated by month and day, as the
  // day alone would not tell which month it was in.
  EXPECT_NE(text.find("\n          7.4       2.6    5.0   12.3    Feb 01   -2.1    Feb 01     5.0      5.0  Feb 02"
                      "       7.2   72.0    Feb 03  270      090\n"),
            std::string::npos)
      << text;
  // The first record is at 23:00 UTC on 31 January. January is missing from the list, which shows
  // that the months are taken in local time.
  EXPECT_EQ(SummaryMonths(db.get()).months, std::vector<std::string>{"2027-02"});
}

TEST_F(WebArchiveTest, TheNowPageMarksStoppedRecordsAndBeaconsAndKeepsTheNewestOfEachLinkAndNotice) {
  // The time of the last of the 144 observations, record 143, as the first is at Start itself.
  const UtcMs last = Start + 144 * 10 * Minute - 10 * Minute;
  Write(1, [=](ArchiveOutput& archive, OutputReports& reports) {
    archive.Write(BeaconRecord{last - 30 * Minute, Text("beacon <one>")}, reports);
    MinuteRecord minute;
    minute.at_ms = last;
    minute.beacon_minutes = 10;
    archive.Write(minute, reports);
    // The status records lie a few milliseconds apart, so for each subject the latest time must
    // win: COM2 went from connecting to up, and the archive's notice was raised and then cleared.
    // COM1's notice has nothing after it and stays.
    archive.Write(StatusRecord{last - 2, StatusKind::Link, StatusState::Connecting, "COM2", ""}, reports);
    archive.Write(StatusRecord{last - 1, StatusKind::Link, StatusState::Up, "COM2", ""}, reports);
    archive.Write(StatusRecord{last - 3, StatusKind::Notice, StatusState::Raised, "COM1", "silent"}, reports);
    archive.Write(StatusRecord{last - 2, StatusKind::Notice, StatusState::Raised, "archive", "full"}, reports);
    archive.Write(StatusRecord{last - 1, StatusKind::Notice, StatusState::Cleared, "archive", ""}, reports);
  });
  const SqliteDb db = Read();
  const std::string current = NowJson(db.get(), last + Minute, Language::English);
  EXPECT_NE(current.find("\"stale\":false"), std::string::npos);
  EXPECT_NE(current.find("\"beacons_stopped\":true"), std::string::npos) << "30 min after a beacon of every 10";
  EXPECT_NE(current.find("\"line\":\"beacon \\u003cone\\u003e\""), std::string::npos);
  // The pattern starts at the array's bracket, so the first link must be COM2 in its newer state;
  // the older "connecting" may not stand before it.
  EXPECT_NE(current.find("\"links\":[{\"subject\":\"COM2\",\"state\":\"up\""), std::string::npos) << current;
  EXPECT_NE(current.find("\"notices\":[{\"subject\":\"COM1\",\"detail\":\"silent\""), std::string::npos) << current;
  EXPECT_EQ(current.find("\"full\""), std::string::npos) << "a cleared notice is over";
  EXPECT_NE(current.find("{\"name\":\"wind_speed_mps\",\"label\":\"Wind speed\",\"unit\":\"km/h\",\"value\":3.6}"),
            std::string::npos);
  // Together with the first check this puts the limit for stale records between one and three
  // minutes after the newest one.
  EXPECT_NE(NowJson(db.get(), last + 3 * Minute, Language::English).find("\"stale\":true"), std::string::npos);
}

// The health panel's figures: the frames of the last hour from the minute rows' counts, which grow
// within a run and start again at a restart; the station sending while its newest set is fresh.
TEST_F(WebArchiveTest, TheHealthCountsTheLastHoursFramesAcrossARestartAndSaysASilentStation) {
  const UtcMs last = Start + 144 * 10 * Minute - 10 * Minute;  // the newest observation
  Write(1, [=](ArchiveOutput& archive, OutputReports& reports) {
    // A run from 90 minutes before the last set, 36 good frames a minute and a bad one every 10;
    // another from 20 minutes before it.
    for (int k = 0; k <= 90; ++k) {
      // One row a minute, 91 in all, the last at the same time as the newest observation. Rows 0
      // to 69 are the first run and rows 70 to 90 the second, whose counts begin at 0 again. Good
      // and bad frames are put in different groups, so the totals are right only if all the groups
      // are added up.
      MinuteRecord minute;
      minute.at_ms = last - (90 - k) * Minute;
      const int counted = k < 70 ? k : k - 70;
      minute.station.groups[0].good_frames = static_cast<std::uint64_t>(36 * counted);
      minute.station.groups[3].bad_frames = static_cast<std::uint64_t>(k < 70 ? counted / 10 : 0);
      archive.Write(minute, reports);
    }
  });
  const SqliteDb db = Read();
  // Builds the whole now page for the given time and returns only its health part, so the same
  // archive can be looked at from several moments.
  const auto health = [&db](UtcMs now_ms) {
    return nlohmann::json::parse(NowJson(db.get(), now_ms, Language::English))["health"];
  };
  // From the row an hour before (30: 1080 good, 3 bad) to 69 (2484, 6), then 20 minutes from 0.
  const nlohmann::json fresh = health(last + Minute / 2);
  // The first run adds 2484 - 1080 = 1404 good frames and the second 20 * 36 = 720, together 2124.
  // Taking the last count less the first would give 720 - 1080, a negative number, so the fall at
  // the restart has to be recognised.
  EXPECT_EQ(fresh["frames_hour"], nlohmann::json::parse(R"({"good":2124,"bad":3})")) << fresh;
  EXPECT_EQ(fresh["station_sending"], true);
  // Half a minute has passed since the newest set; only whole minutes are counted.
  EXPECT_EQ(fresh["minutes_since_set"], 0);
  const nlohmann::json silent = health(last + 3 * Minute);
  EXPECT_EQ(silent["station_sending"], false) << "silent for more than 60 s";
  EXPECT_EQ(silent["minutes_since_set"], 3);
  // Two hours later no row falls in the last hour, so the count is null: unknown, and not a claim
  // that zero frames arrived.
  EXPECT_TRUE(health(last + 2 * 60 * Minute)["frames_hour"].is_null()) << "no minute row in the last hour";
}

struct StoppedCase {
  const char* name;
  int beacon_minutes;  // the interval of the newest minute record
  int age_minutes;     // of the last beacon
  bool stopped;
};

class WebBeaconsStoppedTest : public WebArchiveTest, public ::testing::WithParamInterface<StoppedCase> {};

// "No beacon lately": the last beacon is older than the interval the newest minute gives, and
// then some, as a beacon waits for its minute tick and the station's complete set.
TEST_P(WebBeaconsStoppedTest, WhenTheLastBeaconIsWellPastItsInterval) {
  const StoppedCase& c = GetParam();
  const UtcMs last = Start + 143 * 10 * Minute;
  // The beacon is dated back from the newest minute record, and that record's own time is used as
  // the present below, so age_minutes is exactly the age the page sees.
  Write(1, [&](ArchiveOutput& archive, OutputReports& reports) {
    archive.Write(BeaconRecord{last - c.age_minutes * Minute, Text("beacon")}, reports);
    MinuteRecord minute;
    minute.at_ms = last;
    minute.beacon_minutes = static_cast<std::uint8_t>(c.beacon_minutes);
    archive.Write(minute, reports);
  });
  const SqliteDb db = Read();
  EXPECT_EQ(json::parse(NowJson(db.get(), last, Language::English))["beacons_stopped"], c.stopped);
}

// The same age of 13 minutes counts as stopped for an interval of 10 and not for one of 30, which
// shows that the limit follows the recorded interval and is no fixed time.
INSTANTIATE_TEST_SUITE_P(Cases, WebBeaconsStoppedTest,
                         ::testing::Values(StoppedCase{"HalfAnInterval", 10, 5, false},
                                           StoppedCase{"ThreeMinutesPastTheInterval", 10, 13, true},
                                           StoppedCase{"WithinALongerInterval", 30, 13, false}),
                         [](const ::testing::TestParamInfo<StoppedCase>& info) {
                           return std::string(info.param.name);
                         });

struct DirectionCase {
  const char* name;
  std::vector<int> degrees;  // the observations' directions in turn
  double mean;
};

class WebDirectionTest : public WebArchiveTest, public ::testing::WithParamInterface<DirectionCase> {};

// The plotted wind direction is the mean of the bucket's directions as vectors: a wind swinging
// across north averages to north, where the mean of the figures would be south.
TEST_P(WebDirectionTest, IsTheMeanOfTheBucketsDirectionsAsVectors) {
  const DirectionCase& c = GetParam();
  {
    ArchiveOutput archive(ArchiveSettings{path_, std::nullopt, 2000});
    OutputReports reports;
    for (int i = 0; i < 120; ++i) {  // each minute of two hours
      ObservationRecord r = Observation(Start + i * Minute, 100);
      // The directions are taken in turn. With 350 and 10 a half hour holds 15 of each and an hour
      // 30 of each, so every bucket balances exactly on north.
      r.wind_direction_deg = ValueReading(c.degrees[static_cast<std::size_t>(i) % c.degrees.size()]);
      archive.Write(r, reports);
    }
    archive.Close(reports);
  }
  const SqliteDb db = Read();
  // The same two hours are plotted from two levels: 48 columns over a day are half hours, 4 of
  // them with records, and a week in 1000 columns falls back to hours, 2 of them.
  struct Plot {
    const char* span;
    int columns;
    std::size_t buckets;
  };
  // Half hours of the minute rows, folded here; hours as the archive rolled them up.
  for (const Plot plot : {Plot{"24h", 48, 4}, Plot{"7d", 1000, 2}}) {
    SCOPED_TRACE(plot.span);
    const Span* span = nullptr;
    ASSERT_EQ(ParseSpan(plot.span, span), "");
    const json directions =
        json::parse(SeriesJson(db.get(), *span, plot.columns, Language::English))["wind_direction_deg"];
    ASSERT_EQ(directions.size(), plot.buckets) << directions;
    for (const json& plotted : directions) {
      // The signed difference on the circle, from -180 up to 180, so that 359.99 counts as close
      // to 0: 359.99 + 540 = 899.99, which leaves 179.99 after fmod and -0.01 after the
      // subtraction. The 540 is half a turn plus a full one; the full one keeps the argument of
      // fmod positive when the plotted value is below the mean.
      const double off = std::fmod(plotted.get<double>() - c.mean + 540, 360) - 180;
      EXPECT_NEAR(off, 0, 0.01) << plotted;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WebDirectionTest,
                         ::testing::Values(DirectionCase{"East", {90}, 90}, DirectionCase{"West", {270}, 270},
                                           DirectionCase{"AcrossNorth", {350, 10}, 0}),
                         [](const ::testing::TestParamInfo<DirectionCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(WebArchiveTest, AnExportIsStreamedInPartsWithEveryRowOfItsRange) {
  Write(10);
  std::vector<std::string> readings;
  ASSERT_EQ(ParseReadings("outdoor_temp_c,wind_chill_c", readings), "");
  // 1440 records, the range [second record, last record): 1438 of them.
  ExportStream csv(Read(), readings, Start + 10 * Minute, Start + 1439 * 10 * Minute, ExportFormat::Csv);
  std::string part;
  std::string all;
  int parts = 0;
  // Next fills the part and returns true until nothing is left, so the text is complete only when
  // the loop has ended.
  while (csv.Next(part)) {
    all += part;
    ++parts;
  }
  // At least three parts show that ten days are not handed over as one large text.
  EXPECT_GE(parts, 3);
  // The 1438 rows and the header line end in one newline each. Both ends of the range matter here:
  // the first record lies before it, and the last is left out because the end is exclusive.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1439);
  // The wind chill has no value in these records: the CSV field stays empty after its comma, where
  // the JSON below has null.
  EXPECT_TRUE(all.starts_with("time,at_ms,outdoor_temp_c,wind_chill_c\r\n2026-12-01T00:10:00Z,1796083800000,0.1,\r\n"))
      << all.substr(0, 120);
  // The second stream gets a connection of its own. Its end, 20 minutes after Start, is exclusive
  // again, so it holds the records at 00:00 and 00:10.
  ExportStream json(Read(), readings, Start, Start + 20 * Minute, ExportFormat::Json);
  // The text is reused and must be emptied, since the parts are appended and the result is
  // compared whole.
  all.clear();
  while (json.Next(part)) all += part;
  EXPECT_EQ(all,
            "[\n{\"time\":\"2026-12-01T00:00:00Z\",\"at_ms\":1796083200000,\"outdoor_temp_c\":0,\"wind_chill_c\":null},"
            "\n{\"time\":\"2026-12-01T00:10:00Z\",\"at_ms\":1796083800000,\"outdoor_temp_c\":0.1,\"wind_chill_c\":null}"
            "\n]\n");
}

}  // namespace

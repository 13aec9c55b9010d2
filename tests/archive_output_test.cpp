// The archive's writer: what each record becomes, when it reaches the file, the roll-ups, the
// upgrades from earlier versions, the keeping of days, failing files and kills during writes.
#include "outputs/archive_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_location.h"
#include "archive/archive_schema.h"
#include "archive/sqlite_db.h"
#include "outputs/outputs.h"
#include "platform/host/notice.h"
#include "records/station_health.h"
#include "tests/support/archive_fixture.h"

namespace {

// Midnight, so it is at once the start of a minute, an hour and a day: the roll-up rows can be
// looked up at Start plus whole minutes or hours.
constexpr UtcMs Start = 1'796'083'200'000;  // 2026-12-01 00:00 UTC

// A plausible observation in which tests vary temperature, rain counter and wind direction. A
// reading is an integer with its number of decimals, so ValueReading(215, 1) is 21.5. The dew
// point is set out of range and the wind chill is left at its default, which gives the first test
// two different reasons for a NULL.
ObservationRecord Observation(UtcMs at_ms, int temp_tenths, int rain_total_mm, int direction = 90) {
  ObservationRecord r;
  r.at_ms = at_ms;
  r.outdoor_temp_c = ValueReading(temp_tenths, 1);
  r.indoor_temp_c = ValueReading(215, 1);
  r.outdoor_humidity = ValueReading(80);
  r.pressure_hpa = ValueReading(10132, 1);
  r.wind_speed_mps = ValueReading(31, 1);
  r.gust_speed_mps = ValueReading(52, 1);
  r.wind_direction_deg = ValueReading(direction);
  r.rain_total_mm = ValueReading(rain_total_mm);
  r.outdoor_dew_point_c = Reading{ReadingState::OutOfRange, 0, 0};
  r.forecast = {2, Text("Sereno")};
  return r;
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes running side by side out of each
    // other's files.
    folder_ =
        std::filesystem::temp_directory_path() / ("archive_test_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    // A parameterized test's name contains a slash, so this may have to make more than one level
    // of folders.
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "archive.sqlite").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Each call makes a new writer on the same path, so a second call in one test plays the
  // program's restart.
  std::unique_ptr<ArchiveOutput> Archive(int busy_ms = 2000, std::optional<int> keep_days = std::nullopt) {
    return std::make_unique<ArchiveOutput>(ArchiveSettings{path_, keep_days, busy_ms});
  }
  // Opened without the create flag, so a missing file is a failure and not a new empty database.
  // It is read-write because the lock test begins an exclusive transaction through it. A failed
  // open is recorded, but the test goes on.
  SqliteDb Reader() {
    std::string error;
    SqliteDb db = OpenSqlite(path_, SQLITE_OPEN_READWRITE, error);
    EXPECT_TRUE(db) << error;
    return db;
  }
  // The connection lives for this one query, so the count shows what is committed in the file at
  // that moment and not what the writer still gathers.
  long long Count(const std::string& sql) {
    const SqliteDb db = Reader();
    return QueryInteger(db.get(), sql, -1);
  }
  // The first row of a query, its columns as text ("NULL" for none), separated by "|".
  std::string Row(const std::string& sql) {
    const SqliteDb db = Reader();
    std::string error;
    const SqliteStatement statement = PrepareSql(db.get(), sql, error);
    EXPECT_TRUE(statement) << error;
    // The words "no row" come back as an ordinary result, so a comparison fails with a readable
    // text.
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return "no row";
    std::string row;
    for (int i = 0; i < sqlite3_column_count(statement.get()); ++i) {
      // SQLite gives a null pointer for a NULL column, which must not reach std::string. Numbers
      // come as SQLite's own text, so a REAL of 12 is expected as "12.0".
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), i));
      row += (i == 0 ? "" : "|") + std::string(text != nullptr ? text : "NULL");
    }
    return row;
  }
  // Takes the notices gathered so far. Tests call it again after a later step to see just what
  // that step added.
  std::vector<OutputNotice> Notices() { return reports_.Take(); }
  void MakeNewerFile() {
    std::string error;
    SqliteDb db = OpenSqlite(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    // ASSERT leaves this helper alone; the calling test carries on after a failure here.
    ASSERT_TRUE(ExecSql(db.get(), "CREATE TABLE future (x); PRAGMA user_version = 99", error)) << error;
  }
  // A day of records, then the pages after the first few overwritten: the header still says SQLite.
  void MakeDamagedFile() {
    // 1440 records, one a minute, to fill the tables and their roll-ups. Closing the writer before
    // the overwrite matters: pages still in the WAL would otherwise stand in for the damaged ones.
    auto archive = Archive();
    for (UtcMs at = Start; at < Start + 86'400'000; at += 60'000) archive->Write(Observation(at, 100, 0), reports_);
    archive->Close(reports_);
    // Opened for both reading and writing, because writing alone would truncate the file to
    // nothing.
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    // With pages of 4096 bytes the noise starts at byte 16384 and covers 65536 bytes, pages 5 to
    // 20. The first page keeps the header, so the file still opens as SQLite and the damage is
    // left for the integrity check to find.
    file.seekp(4 * 4096);
    const std::string noise(64 * 1024, '\x5A');
    file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  }
  // The name a writer on this path gives itself, with which its notices are matched.
  static std::string Name(const std::string& path) { return ArchiveOutput(ArchiveSettings{path, std::nullopt}).Name(); }

  std::filesystem::path folder_;
  std::string path_;
  OutputReports reports_;
};

TEST_F(ArchiveTest, EachRecordBecomesARowWithItsValuesAndMissingReadingsAsNull) {
  auto archive = Archive();
  IdentityRecord identity;
  identity.at_ms = Start;
  identity.header = Text("!4345.00N/01100.00E_");
  // 0xF8 is the degree sign in the DOS code page; the row must hold it as the Unicode character
  // U+00B0.
  identity.comment = Text("quota 120 m \xF8");
  identity.version = Text("1.0.0");
  archive->Write(identity, reports_);
  archive->Write(Observation(Start + 1000, -35, 12), reports_);
  archive->Write(BeaconRecord{Start + 2000, Text("!4345.00N/01100.00E_090/007g012t026r000p000b10132h80 Sereno")},
                 reports_);
  MinuteRecord minute;
  minute.at_ms = Start + 3000;
  minute.press_change_mb = -3;
  minute.alert_state = 2;
  minute.beacon_minutes = 10;
  archive->Write(minute, reports_);
  archive->Write(StatusRecord{Start + 4000, StatusKind::Link, StatusState::Down, "COM2", "no answer"}, reports_);
  // The records span 4 seconds, less than the minute that triggers a write, so the close is what
  // puts them into the file.
  archive->Close(reports_);

  EXPECT_EQ(Row("SELECT at_ms, callsign, header, comment, version FROM identity"),
            std::to_string(Start) + "|NULL|!4345.00N/01100.00E_|quota 120 m \u00B0|1.0.0");
  EXPECT_EQ(Row("SELECT at_ms, outdoor_temp_c, indoor_temp_c, pressure_hpa, wind_speed_mps, outdoor_dew_point_c, "
                "wind_chill_c, rain_total_mm, forecast_word, rain_baseline_time, on_batteries FROM observation"),
            std::to_string(Start + 1000) + "|-3.5|21.5|1013.2|3.1|NULL|NULL|12.0|Sereno|00:00|0");
  // The states column tells why a value is NULL, so two missing readings can be told apart: one
  // out of range, one without a sensor. A reading that has its value must have no entry.
  const std::string states = Row("SELECT states FROM observation");
  EXPECT_NE(states.find("\"outdoor_dew_point_c\":\"out_of_range\""), std::string::npos) << states;
  EXPECT_NE(states.find("\"wind_chill_c\":\"sensor_missing\""), std::string::npos) << states;
  EXPECT_EQ(states.find("outdoor_temp_c\""), std::string::npos) << states;
  EXPECT_EQ(Row("SELECT line FROM beacon"), "!4345.00N/01100.00E_090/007g012t026r000p000b10132h80 Sereno");
  // The record above sets no rain_hour_span_min, so the 60 is its default.
  EXPECT_EQ(Row("SELECT pressure_change_hpa, alert_state, beacon_minutes, rain_hour_span_min FROM minute"),
            "-3|2|10|60");
  EXPECT_EQ(Row("SELECT kind, state, subject, detail FROM status"), "link|down|COM2|no answer");
  EXPECT_EQ(Row("PRAGMA user_version"), std::to_string(ArchiveVersion));
  // SQLite stores WAL mode in the file itself, which is why a new connection sees it.
  EXPECT_EQ(Row("PRAGMA journal_mode"), "wal");
  EXPECT_TRUE(Notices().empty());
}

// Gathered, and written once the records span a minute (or at the close).
TEST_F(ArchiveTest, RecordsReachTheFileInOneTransactionAMinute) {
  auto archive = Archive();
  // Six records, from 0 to 50 seconds: their span is still short of a minute.
  for (int second = 0; second < 60; second += 10) archive->Write(Observation(Start + second * 1000, 100, 0), reports_);
  EXPECT_FALSE(std::filesystem::exists(path_)) << "nothing written before a minute of records";
  // The record at 60 seconds completes the minute and goes into the same transaction, so 7 rows
  // appear together.
  archive->Write(Observation(Start + 60'000, 100, 0), reports_);
  EXPECT_EQ(Count("SELECT count(*) FROM observation"), 7);
  // Ten seconds into the next minute, so this one waits in memory until the close makes it the
  // eighth row.
  archive->Write(Observation(Start + 70'000, 100, 0), reports_);
  EXPECT_EQ(Count("SELECT count(*) FROM observation"), 7);
  archive->Close(reports_);
  EXPECT_EQ(Count("SELECT count(*) FROM observation"), 8);
}

TEST_F(ArchiveTest, RollupsHoldMinimumMaximumMeanRainAndDirectionPerMinuteHourAndDay) {
  auto archive = Archive();
  // Two records in the first minute, one in the next; the rain counter rises 3 mm, is reset to
  // 0 at the station, then rises 2 mm; a reading that is missing counts in no mean.
  archive->Write(Observation(Start + 5'000, 100, 40, 80), reports_);
  archive->Write(Observation(Start + 35'000, 140, 43, 100), reports_);
  // The counter falls from 43 to 0 here. A fall means a reset at the station, so it adds no rain
  // and certainly no negative amount.
  ObservationRecord missing = Observation(Start + 65'000, 0, 0, 90);
  missing.outdoor_temp_c = MissingReading(1);
  archive->Write(missing, reports_);
  // In the second hour, so it has a minute and an hour row of its own but shares the day row with
  // the others.
  archive->Write(Observation(Start + 3'600'000 + 1000, 60, 2, 90), reports_);
  archive->Close(reports_);

  // The roll-ups hold a sum and a count, not a mean, so the mean is computed here: (10.0 + 14.0) /
  // 2 = 12.0. The rain is 43 - 40 = 3.
  EXPECT_EQ(Row("SELECT records, outdoor_temp_c_min, outdoor_temp_c_max, outdoor_temp_c_sum / outdoor_temp_c_n, "
                "rain_mm FROM rollup_minute WHERE start_ms = " +
                std::to_string(Start)),
            "2|10.0|14.0|12.0|3.0");
  // The record counts as a record, but its missing temperature leaves the minimum NULL and the
  // count of values at 0.
  EXPECT_EQ(Row("SELECT records, outdoor_temp_c_min, outdoor_temp_c_n, rain_mm FROM rollup_minute WHERE start_ms = " +
                std::to_string(Start + 60'000)),
            "1|NULL|0|0.0");
  // Directions are summed as vectors, x for east and y for north, because degrees cannot be
  // averaged across north. 80, 100 and 90 give 90. The record without a temperature still has a
  // direction, so wind_dir_n is 3 while the temperature's count is 2.
  EXPECT_EQ(Row("SELECT records, outdoor_temp_c_min, outdoor_temp_c_max, outdoor_temp_c_n, rain_mm, "
                "round(degrees(atan2(wind_dir_x, wind_dir_y))), wind_dir_n FROM rollup_hour WHERE start_ms = " +
                std::to_string(Start)),
            "3|10.0|14.0|2|3.0|90.0|3");
  // The day joins both hours: the lowest temperature is the 6.0 of the second hour, and the rain
  // is 3 + 0 + 2 = 5.
  EXPECT_EQ(Row("SELECT records, outdoor_temp_c_min, outdoor_temp_c_max, rain_mm FROM rollup_day"), "4|6.0|14.0|5.0");
  EXPECT_EQ(Count("SELECT count(*) FROM rollup_hour"), 2);
}

// The counter goes on from the file: a restart counts no rain twice.
TEST_F(ArchiveTest, ARestartCountsTheRainFromTheLastRecordedCounter) {
  auto first = Archive();
  first->Write(Observation(Start, 100, 40), reports_);
  first->Write(Observation(Start + 10'000, 100, 41), reports_);
  first->Close(reports_);
  // 40 is the first counter known and adds nothing, 41 adds 1, the 41 after the restart adds 0 and
  // 43 adds 2. A writer that took the counter as starting from 0 would add 41 mm here.
  auto second = Archive();
  second->Write(Observation(Start + 20'000, 100, 41), reports_);
  second->Write(Observation(Start + 30'000, 100, 43), reports_);
  second->Close(reports_);
  EXPECT_EQ(Row("SELECT rain_mm, records FROM rollup_day"), "3.0|4");
}

// A file of the first version (records, no roll-ups) gets its roll-ups from its records.
TEST_F(ArchiveTest, AFileOfTheFirstVersionIsUpgradedWithItsRollupsFromItsRecords) {
  // Two records share the first hour and the third falls two hours later, so the upgrade has to
  // group rows, follow the rain counter across hours and handle a negative temperature.
  const std::vector<ObservationRecord> records{Observation(Start, 100, 40, 80), Observation(Start + 30'000, 140, 43),
                                               Observation(Start + 7'200'000, -20, 43, 270)};
  {
    auto archive = Archive();
    for (const ObservationRecord& record : records) archive->Write(record, reports_);
    archive->Close(reports_);
  }
  // Joins the rows of a roll-up table into one string, so that two files can be compared at once.
  // The wind component is rounded to 6 decimals, so a tiny difference in floating-point sums does
  // not matter.
  const std::string query =
      "SELECT group_concat(start_ms || ':' || records || ':' || outdoor_temp_c_min || ':' || outdoor_temp_c_max || "
      "':' || outdoor_temp_c_sum || ':' || rain_mm || ':' || round(wind_dir_x, 6), ' ') FROM ";
  const std::string written = Row(query + "rollup_hour");
  // group_concat over no rows gives NULL. Without this check two empty tables would compare equal
  // and the test would prove nothing.
  ASSERT_NE(written, "NULL");

  // The same records in a file made at version 1.
  std::filesystem::remove(path_);
  {
    std::string error;
    SqliteDb db = OpenSqlite(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    ASSERT_TRUE(db) << error;
    // Stops the upgrade at version 1, which has no roll-up tables. An empty string means that it
    // succeeded.
    ASSERT_EQ(UpgradeArchive(db.get(), 1), "");
    ASSERT_EQ(ArchiveFileVersion(db.get()), 1);
    for (const ObservationRecord& r : records) {
      // Inserted by hand, because the writer would bring the file to the current version first.
      // Tenths become degrees here: -20 is stored as -2.0.
      ASSERT_TRUE(ExecSql(db.get(),
                          "INSERT INTO observation (at_ms, outdoor_temp_c, wind_direction_deg, rain_total_mm, "
                          "forecast_code, forecast_word, trend_code, trend_word, rain_baseline_time, on_batteries, "
                          "low_battery) VALUES (" +
                              std::to_string(r.at_ms) + ", " + std::to_string(r.outdoor_temp_c.value / 10.0) + ", " +
                              std::to_string(r.wind_direction_deg.value) + ", " +
                              std::to_string(r.rain_total_mm.value) + ", 0, '', 0, '', '00:00', 0, 0)",
                          error))
          << error;
    }
  }
  auto archive = Archive();
  // Writing is what makes the writer open and upgrade the file. A beacon is used because another
  // observation would change the roll-ups being compared.
  archive->Write(BeaconRecord{Start + 7'300'000, Text("after the upgrade")}, reports_);
  archive->Close(reports_);
  EXPECT_TRUE(Notices().empty());
  EXPECT_EQ(Row("PRAGMA user_version"), std::to_string(ArchiveVersion));
  EXPECT_EQ(Row(query + "rollup_hour"), written);
  EXPECT_EQ(Count("SELECT count(*) FROM observation"), 3);
  EXPECT_EQ(Row("SELECT line FROM beacon"), "after the upgrade");
}

// One text for a database's whole schema, sorted by name so that the order of creation does not
// count. The sql column is NULL for indexes SQLite makes itself, hence the test for a null
// pointer.
std::string Schema(sqlite3* db) {
  std::string error;
  const SqliteStatement rows = PrepareSql(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name", error);
  std::string schema;
  while (rows && sqlite3_step(rows.get()) == SQLITE_ROW) {
    for (int i = 0; i < 3; ++i) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), i));
      schema += std::string(text != nullptr ? text : "") + (i < 2 ? " " : "\n");
    }
  }
  return schema;
}

// The steps of the released versions make the very tables their releases made: a file the
// release of version 2 wrote and one brought to version 2 now hold the same schema.
TEST_F(ArchiveTest, TheReleasedVersionsMakeTheTablesTheirReleasesMade) {
  std::string error;
  const SqliteDb released = OpenSqlite(":memory:", SQLITE_OPEN_READWRITE, error);
  ASSERT_TRUE(ExecSql(released.get(), ArchiveVersion2Sql(), error)) << error;
  const SqliteDb made = OpenSqlite(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
  ASSERT_EQ(UpgradeArchive(made.get(), 2), "");
  const std::string schema = Schema(released.get());
  // Shows that the release's script made its tables, so the comparison below is not between two
  // empty schemas.
  EXPECT_NE(schema.find("CREATE TABLE rollup_day"), std::string::npos) << schema;
  EXPECT_EQ(Schema(made.get()), schema);
}

// A reading added to the list since the file's last step: the writer adds its column and its
// roll-up columns, as a file of this version but an older list holds none.
TEST_F(ArchiveTest, AReadingTheFileHasNoColumnForGetsItsColumnsWhenTheWriterOpensIt) {
  {
    std::string error;
    const SqliteDb db = OpenSqlite(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    ASSERT_EQ(UpgradeArchive(db.get(), ArchiveVersion), "");
    // Dropping a column from a current file gives the state a shorter list of readings would have
    // left: the version is right, but the column is not there. One table of records and one of
    // roll-ups are affected.
    ASSERT_TRUE(ExecSql(db.get(),
                        "ALTER TABLE observation DROP COLUMN gust_speed_mps; "
                        "ALTER TABLE rollup_hour DROP COLUMN gust_speed_mps_max",
                        error))
        << error;
    EXPECT_EQ(MissingColumnsSql(db.get()),
              (std::vector<std::string>{"ALTER TABLE observation ADD COLUMN gust_speed_mps REAL",
                                        "ALTER TABLE rollup_hour ADD COLUMN gust_speed_mps_max REAL"}));
  }
  auto archive = Archive();
  // The new columns must also be filled by this very write: a gust of 52 tenths has to arrive as
  // 5.2 in the row and in its hour.
  archive->Write(Observation(Start, 100, 0), reports_);
  archive->Close(reports_);
  EXPECT_TRUE(Notices().empty());
  EXPECT_EQ(Row("SELECT gust_speed_mps FROM observation"), "5.2");
  EXPECT_EQ(Row("SELECT gust_speed_mps_max FROM rollup_hour"), "5.2");
  const SqliteDb db = Reader();
  EXPECT_TRUE(MissingColumnsSql(db.get()).empty());
}

// The health step adds an INTEGER column for each figure of the station's health, in their order.
TEST_F(ArchiveTest, TheHealthStepAddsAColumnForEachFigureOfHealth) {
  std::string error;
  const SqliteDb db = OpenSqlite(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
  ASSERT_EQ(UpgradeArchive(db.get(), 3), "");
  // SQLite numbers columns from 0, so the count before the step is the cid of the first one added:
  // with 10 columns, the new ones start at cid 10.
  const std::size_t before = TableColumns(db.get(), "minute").size();
  ASSERT_EQ(UpgradeArchive(db.get(), 4), "");
  const SqliteStatement columns = PrepareSql(
      db.get(), "SELECT name, type FROM pragma_table_info('minute') WHERE cid >= " + std::to_string(before), error);
  ASSERT_TRUE(columns) << error;
  std::vector<std::string> added;
  while (sqlite3_step(columns.get()) == SQLITE_ROW) {
    added.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 0))) + " " +
                    reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 1)));
  }
  std::vector<std::string> figures;
  for (const HealthFigure& figure : HealthFigures(StationHealth{})) figures.push_back(figure.name + " INTEGER");
  // Compares the vectors in order, so a column in the wrong place fails as well as a missing one.
  EXPECT_EQ(added, figures);
}

// Every figure different from the others, the noise past 32 bits.
StationHealth HealthOfDistinctFigures() {
  StationHealth health;
  // Group 0 gets 1, 2 and 3, group 1 gets 11, 12 and 13, and so on. If two figures were stored in
  // each other's columns, the values would show it.
  for (std::uint64_t group = 0; group < StationGroupCount; ++group) {
    health.groups[group] = {10 * group + 1, 10 * group + 2, 10 * group + 3};
  }
  // Above 4,294,967,295, so a 32-bit value anywhere on the way to the file would change it.
  health.noise_bytes = 5'000'000'000;
  health.set_gap_s = 185;
  return health;
}

// A file of version 2 as its release wrote it and one of version 3, each with a minute from
// before the upgrade: that minute's health reads NULL, and the minutes written since store each
// figure (a gap not known yet as NULL).
TEST_F(ArchiveTest, AnUpgradedFileStoresTheStationsHealthInItsNewMinutes) {
  constexpr UtcMs EarlierMinute = Start + 60'000;  // the fixture's minute
  for (const int version : {2, 3}) {
    std::filesystem::remove(path_);
    {
      std::string error;
      const SqliteDb db = OpenSqlite(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
      if (version == 2) {
        ASSERT_TRUE(ExecSql(db.get(), ArchiveVersion2Sql(), error)) << error;
      } else {
        ASSERT_EQ(UpgradeArchive(db.get(), 3), "");
        // Without a column list the values must match the table's columns one for one: this fits
        // the 10 columns of version 3, before the health figures were added. The minute has the
        // same time as the one in the version 2 script, so the checks below serve both files.
        ASSERT_TRUE(ExecSql(
            db.get(), "INSERT INTO minute VALUES(1, " + std::to_string(EarlierMinute) + ", 0, 60, 0, -1, 0, 0, 10, 0)",
            error))
            << error;
      }
      ASSERT_EQ(ArchiveFileVersion(db.get()), version);
    }
    MinuteRecord first_set;  // counts at 0 and no gap yet
    first_set.at_ms = Start + 120'000;
    MinuteRecord counted;
    counted.at_ms = Start + 180'000;
    counted.station = HealthOfDistinctFigures();
    // The writer brings either file to the current version on its first write, without a notice.
    auto archive = Archive();
    archive->Write(first_set, reports_);
    archive->Write(counted, reports_);
    archive->Close(reports_);
    EXPECT_TRUE(Notices().empty()) << version;

    std::string columns;
    std::string earlier;
    // Builds the column list from the same figures the writer stores, with one NULL expected for
    // each, so a new figure is covered without a change here.
    for (const HealthFigure& figure : HealthFigures(StationHealth{})) {
      columns += (columns.empty() ? "" : ", ") + figure.name;
      earlier += (earlier.empty() ? "" : "|") + std::string("NULL");
    }
    const auto stored = [&](UtcMs at_ms) {
      return Row("SELECT " + columns + " FROM minute WHERE at_ms = " + std::to_string(at_ms));
    };
    // Writes a record's figures in the form Row gives, with "NULL" for a figure that has no value,
    // as the gap in first_set.
    const auto figures = [](const StationHealth& health) {
      std::string row;
      for (const HealthFigure& figure : HealthFigures(health)) {
        row += (row.empty() ? "" : "|") + (figure.value ? std::to_string(*figure.value) : std::string("NULL"));
      }
      return row;
    };
    EXPECT_EQ(stored(EarlierMinute), earlier) << version;
    EXPECT_EQ(stored(first_set.at_ms), figures(first_set.station)) << version;
    EXPECT_EQ(stored(counted.at_ms), figures(counted.station)) << version;
    // The upgrade adds columns but must leave the values already there: alert state 0 and 10
    // beacon minutes.
    EXPECT_EQ(Row("SELECT alert_state, beacon_minutes FROM minute WHERE at_ms = " + std::to_string(EarlierMinute)),
              "0|10")
        << version;
    EXPECT_EQ(Row("PRAGMA user_version"), std::to_string(ArchiveVersion));
  }
}

// A file of a newer version, or of one no release made: a notice, the records lost, the file as it was.
TEST_F(ArchiveTest, AFileOfAVersionThisProgramDidNotMakeIsLeftAsItIs) {
  const struct {
    const char* sql;
    const char* problem;
    const char* version;
  } cases[] = {{"CREATE TABLE future (x); PRAGMA user_version = 99", "has version 99, newer than this program's", "99"},
               {"PRAGMA user_version = -1", "has version -1, which no release of this program made", "-1"}};
  for (const auto& c : cases) {
    std::filesystem::remove(path_);
    {
      std::string error;
      SqliteDb db = OpenSqlite(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
      ASSERT_TRUE(ExecSql(db.get(), c.sql, error)) << error;
    }
    auto archive = Archive();
    archive->Write(Observation(Start, 100, 0), reports_);
    archive->Close(reports_);
    const std::vector<OutputNotice> notices = Notices();
    // One notice for the problem, and one at the close with the total of lost records.
    ASSERT_EQ(notices.size(), 2u) << c.version;
    EXPECT_EQ(notices[0].kind, OutputNotice::Kind::Problem);
    EXPECT_NE(notices[0].message.find(c.problem), std::string::npos) << notices[0].message;
    EXPECT_NE(notices[1].message.find("1 record lost in all"), std::string::npos) << notices[1].message;
    // The version is unchanged and no observation table has appeared, so the writer did not touch
    // the schema of a file it does not know.
    EXPECT_EQ(Row("PRAGMA user_version"), c.version);
    EXPECT_EQ(Count("SELECT count(*) FROM sqlite_master WHERE name = 'observation'"), 0);
  }
}

// Another process holds the file: a notice, the records lost, and the writing resumes.
TEST_F(ArchiveTest, ALockedFileLosesItsRecordsUntilItIsFreeAgain) {
  // A short busy time, so that the blocked writes give up soon instead of holding up the test.
  auto archive = Archive(50);
  archive->Write(Observation(Start, 100, 0), reports_);
  archive->Write(Observation(Start + 60'000, 100, 0), reports_);
  ASSERT_EQ(Count("SELECT count(*) FROM observation"), 2);
  {
    // Leaving this block closes the connection, which ends its open transaction and frees the lock
    // for the write that follows.
    const SqliteDb holder = Reader();
    std::string error;
    ASSERT_TRUE(ExecSql(holder.get(), "BEGIN EXCLUSIVE", error)) << error;
    // Records at 90, 150 and 210 seconds meet the lock. They give one notice together, not one for
    // each failed write.
    for (int minute = 1; minute <= 3; ++minute)
      archive->Write(Observation(Start + minute * 60'000 + 30'000, 100, 0), reports_);
    const std::vector<OutputNotice> notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, OutputNotice::Kind::Problem);
    EXPECT_NE(notices[0].message.find("database is locked; its records are lost until it can be written, the beacon "
                                      "goes on"),
              std::string::npos)
        << notices[0].message;
  }
  archive->Write(Observation(Start + 300'000, 100, 0), reports_);
  const std::vector<OutputNotice> notices = Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, OutputNotice::Kind::ProblemOver);
  EXPECT_NE(notices[0].message.find("writing again; 3 records were lost"), std::string::npos) << notices[0].message;
  // The two rows from before the lock and the one after it. The three lost records are not tried
  // again later.
  EXPECT_EQ(Count("SELECT count(*) FROM observation"), 3);
}

// Read-only for the service's user when the program starts: the archive is not left off, its
// records are lost while it stays so, and written again once the file can be written. In a child
// that is not root (root writes whatever the permissions), reporting through its exit status.
TEST_F(ArchiveTest, AFileReadOnlyAtTheStartIsWrittenAgainOnceItCanBe) {
  constexpr uid_t Nobody = 65534;
  // The child gives up root below and must still be able to make files in this folder, so its
  // owner is changed first.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(folder_.c_str(), Nobody, Nobody), 0);
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user is no longer root, the process may not change its group.
    // Exit statuses from 10 up mean that the test could not be set up, those below it that the
    // program did something wrong.
    if (::geteuid() == 0 && (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)) ::_exit(10);
    {
      auto first = Archive();
      first->Write(Observation(Start, 100, 0), reports_);
      first->Close(reports_);
    }
    // Confirms that the file really cannot be written by this process; otherwise the rest would
    // test nothing.
    if (::chmod(path_.c_str(), 0444) != 0 || ::access(path_.c_str(), W_OK) == 0) ::_exit(11);
    ::setenv(ArchiveVariable, path_.c_str(), 1);
    StartOutputs(false);
    const auto told = [](const std::string& words) {
      const std::vector<std::string>& notices = PlatformNotices();
      return std::any_of(notices.begin(), notices.end(),
                         [&](const std::string& notice) { return notice.find(words) != std::string::npos; });
    };
    if (told("that output is off")) ::_exit(1);
    UtcMs at = Start + 60'000;
    // Seven records 10 seconds apart span exactly a minute, so the last one sets off the write
    // that must fail. This leaves at 130 seconds after Start, where the next seven begin.
    for (int i = 0; i < 7; ++i, at += 10'000) HandToOutputs(Observation(at, 100, 0));
    if (!told(Name(path_) + ": cannot be written: Permission denied; its records are lost")) ::_exit(2);
    // Write permission returns while the outputs are running, so they have to try the file again
    // by themselves.
    if (::chmod(path_.c_str(), 0644) != 0) ::_exit(12);
    for (int i = 0; i < 7; ++i, at += 10'000) HandToOutputs(Observation(at, 100, 0));
    if (!told(Name(path_) + ": writing again; 7 records were lost")) ::_exit(3);
    // Writes out what is still gathered. The _exit after it then ends the child without running
    // the rest of the test or the parent's clean-up of the shared folder.
    EndOutputs();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: the start left the archive off; 2: no problem while read-only; 3: no writing again after";
  // The second seven have the times 130 to 190 seconds; the query leaves out the record made
  // before the file became read-only.
  EXPECT_EQ(Count("SELECT count(*) FROM observation WHERE at_ms >= " + std::to_string(Start + 130'000)), 7)
      << "the records since it can be written";
}

// A full disk, as a file size limit: in a child process, which reports through its exit status.
TEST_F(ArchiveTest, AFullDiskLosesTheRecordsAndTheWritingResumesWithRoom) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored first, because by default it would kill the child at the limit; now the
    // write fails with an error, as on a full disk.
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit room = limit;
    auto archive = Archive();
    // Only the soft limit is lowered, to 262,144 bytes, so the child may raise it again without
    // privileges.
    limit.rlim_cur = 256 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    UtcMs at = Start;
    bool problem = false;
    // Writes until the first problem is reported. The bound of 20,000 records ends the loop if the
    // limit never has an effect, and the child then exits with 1.
    for (int i = 0; i < 20'000 && !problem; ++i, at += 10'000) {
      archive->Write(Observation(at, 100, 0), reports_);
      for (const OutputNotice& notice : Notices()) problem = problem || notice.kind == OutputNotice::Kind::Problem;
    }
    ::setrlimit(RLIMIT_FSIZE, &room);
    bool over = false;
    // Again a span of one minute, enough to set off a write now that there is room.
    for (int i = 0; i < 7; ++i, at += 10'000) archive->Write(Observation(at, 100, 0), reports_);
    for (const OutputNotice& notice : Notices()) {
      over = over || (notice.kind == OutputNotice::Kind::ProblemOver &&
                      notice.message.find("records were lost") != std::string::npos);
    }
    archive->Close(reports_);
    ::_exit(!problem ? 1 : !over ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no problem at the limit; 2: no resumption after it";
  EXPECT_EQ(Row("PRAGMA integrity_check"), "ok");
  // More than the seven written after the limit was lifted, so records from before the problem
  // have survived too.
  EXPECT_GT(Count("SELECT count(*) FROM observation"), 7);
}

TEST_F(ArchiveTest, KeepingDaysPrunesOlderRecordsAndRollups) {
  constexpr UtcMs Day = 86'400'000;
  auto archive = Archive(2000, 2);
  // Each day has an observation at its start, a beacon a second later and another observation
  // after two minutes, which sets off a write within the same day.
  for (int day = 0; day < 5; ++day) {
    archive->Write(Observation(Start + day * Day, 100, 0), reports_);
    archive->Write(BeaconRecord{Start + day * Day + 1000, Text("beacon")}, reports_);
    archive->Write(Observation(Start + day * Day + 120'000, 100, 0), reports_);
  }
  archive->Close(reports_);
  // Pruned at the commit of day 4's first record: two days back from there.
  EXPECT_EQ(Count("SELECT min(at_ms) FROM observation"), Start + 2 * Day);
  // Days 2, 3 and 4 are left, with two observations and one beacon each. The observation exactly
  // two days back is kept, so the limit itself is not pruned.
  EXPECT_EQ(Count("SELECT count(*) FROM observation"), 6);
  EXPECT_EQ(Count("SELECT min(at_ms) FROM beacon"), Start + 2 * Day + 1000);
  EXPECT_EQ(Count("SELECT count(*) FROM beacon"), 3);
  EXPECT_EQ(Count("SELECT min(start_ms) FROM rollup_day"), Start + 2 * Day);
  EXPECT_EQ(Count("SELECT min(start_ms) FROM rollup_minute"), Start + 2 * Day);
}

// After a close the WAL stays, empty, beside its index: a reader that cannot make files opens it.
TEST_F(ArchiveTest, AfterTheCloseTheFileHoldsEverythingAndTheWalStaysEmpty) {
  auto archive = Archive();
  archive->Write(Observation(Start, 100, 0), reports_);
  archive->Close(reports_);
  // Checked through the file system alone. Opening the database here would disturb the result,
  // since SQLite normally removes the WAL when the last connection closes.
  EXPECT_TRUE(std::filesystem::exists(path_ + "-wal"));
  EXPECT_EQ(std::filesystem::file_size(path_ + "-wal"), 0u);
}

// kill -9 while the archive is written: the file stays whole, and every record of a finished
// transaction is there.
TEST_F(ArchiveTest, TwentyKillsDuringWritesLeaveAWholeFileWithEveryCommittedRecord) {
  constexpr UtcMs Step = 10'000;
  // A fixed seed, so the delays before the kills follow the same sequence in each run.
  std::mt19937 random(12345);
  // The number of records in the file, and so the number of the next one. Each child continues
  // there, which keeps the times in one unbroken row across the kills.
  long long present = 0;
  for (int kill = 0; kill < 20; ++kill) {
    int confirmed[2];
    ASSERT_EQ(::pipe(confirmed), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(confirmed[0]);
      OutputReports reports;
      ArchiveOutput archive(ArchiveSettings{path_, std::nullopt, 2000});
      // Runs until the kill. Records are 10 seconds apart, so the sixth after the first spans a
      // minute and is committed; its number then goes down the pipe. A number is sent after Write
      // returns, so it never promises more than the file holds.
      for (long long n = present;; ++n) {
        const UtcMs at = Start + n * Step;
        archive.Write(Observation(at, static_cast<int>(n % 300), 0), reports);
        // Committed with this record: everything up to n is in the file.
        if ((n - present) % 6 == 0 && n > present && ::write(confirmed[1], &n, sizeof n) != sizeof n) ::_exit(3);
      }
    }
    ::close(confirmed[1]);
    // The parent has closed its own copy of the write end, which lets the reads below come to an
    // end once the child is dead.
    long long last = -1;
    // At least one commit, then a kill at some moment of the next ones.
    ASSERT_EQ(::read(confirmed[0], &last, sizeof last), static_cast<ssize_t>(sizeof last));
    ::usleep(std::uniform_int_distribution<int>(0, 30'000)(random));
    ::kill(child, SIGKILL);
    // Collects the confirmations the child sent before it died, so last is the highest one.
    long long later = 0;
    while (::read(confirmed[0], &later, sizeof later) == static_cast<ssize_t>(sizeof later)) last = later;
    ::close(confirmed[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(Row("PRAGMA integrity_check"), "ok") << "after kill " << kill;
    const long long count = Count("SELECT count(*) FROM observation");
    // Records are numbered from 0, so a confirmed n means n + 1 rows. There may be more, as the
    // kill can fall between a commit and its message.
    EXPECT_GE(count, last + 1) << "after kill " << kill;
    // No gap: the records there are those from the first to the last.
    EXPECT_EQ(Count("SELECT (max(at_ms) - min(at_ms)) / " + std::to_string(Step) + " + 1 FROM observation"), count);
    // A roll-up is written in the same transaction as its records, so a kill must not leave one
    // without the other.
    EXPECT_EQ(Count("SELECT sum(records) FROM rollup_day"), count);
    present = count;
  }
}

struct SettingCase {
  const char* name;
  std::string value;  // "FOLDER" stands for the test's folder
  const char* keep;   // nullptr: not set
  // The full expected text, empty for a usable setting. It may contain "FOLDER" too.
  std::string problem;
};

// ArchiveTest is already a googletest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ArchiveSettingTest : public ArchiveTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(ArchiveSettingTest, TheProblemOfASetting) {
  const SettingCase& c = GetParam();
  std::filesystem::create_directories(folder_ / "sub");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // setting is checked.
  std::ofstream(folder_ / "notes.txt") << "not a database";
  std::string value = c.value;
  // 6 is the length of "FOLDER". The real path is known only when the test runs, long after the
  // table was written.
  if (value.starts_with("FOLDER")) value.replace(0, 6, folder_.string());
  if (c.keep != nullptr) {
    ::setenv(ArchiveKeepVariable, c.keep, 1);
  } else {
    ::unsetenv(ArchiveKeepVariable);
  }
  std::string problem = c.problem;
  if (problem.find("FOLDER") != std::string::npos) problem.replace(problem.find("FOLDER"), 6, folder_.string());
  EXPECT_EQ(ArchiveSettingProblem(value), problem);
  ::unsetenv(ArchiveKeepVariable);
}

// Several rows meet the number rule of METEOBCN_ARCHIVE_KEEP from different sides: 0 is below the
// range, "+5" has a sign although its value would fit, and the row of twenty nines is too large
// even for 64 bits. For a path below a plain file the message names that file, not the whole path.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveSettingTest,
    ::testing::Values(
        SettingCase{"new_file", "FOLDER/archive.sqlite", nullptr, ""},
        SettingCase{"missing_folders_are_made", "FOLDER/a/b/archive.sqlite", "365", ""},
        SettingCase{"empty", "", nullptr,
                    "names no file: expected a file's path, or off (there is no default without STATE_DIRECTORY, "
                    "XDG_STATE_HOME or HOME)"},
        SettingCase{"folder", "FOLDER/sub", nullptr, "\"FOLDER/sub\" is a folder: expected a file's path"},
        SettingCase{"not_sqlite", "FOLDER/notes.txt", nullptr, "\"FOLDER/notes.txt\" is not an SQLite file"},
        SettingCase{"under_a_file", "FOLDER/notes.txt/archive.sqlite", nullptr, "\"FOLDER/notes.txt\" is not a folder"},
        SettingCase{"keep_word", "FOLDER/archive.sqlite", "a year",
                    "METEOBCN_ARCHIVE_KEEP \"a year\" is not a whole number of days from 1 to 1000000"},
        SettingCase{"keep_zero", "FOLDER/archive.sqlite", "0",
                    "METEOBCN_ARCHIVE_KEEP \"0\" is not a whole number of days from 1 to 1000000"},
        SettingCase{"keep_sign", "FOLDER/archive.sqlite", "+5",
                    "METEOBCN_ARCHIVE_KEEP \"+5\" is not a whole number of days from 1 to 1000000"},
        SettingCase{"keep_huge", "FOLDER/archive.sqlite", "99999999999999999999",
                    "METEOBCN_ARCHIVE_KEEP \"99999999999999999999\" is not a whole number of days from 1 to 1000000"}),
    [](const ::testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.name); });

// --check says what the run could not write, though the setting itself is right.
TEST_F(ArchiveTest, TheCheckSaysWhatTheRunCouldNotWrite) {
  // Each case brings its own maker, since the two bad files are produced in quite different ways.
  struct FileCase {
    const char* name;
    std::function<void()> make;
    std::string said;
  };
  const FileCase cases[] = {
      {"newer", [this] { MakeNewerFile(); },
       "\"" + path_ + "\" has version 99, newer than this program's " + std::to_string(ArchiveVersion) +
           ": the run leaves it alone, and its records are lost"},
      {"damaged", [this] { MakeDamagedFile(); }, "\"" + path_ + "\" fails SQLite's integrity check ("},
  };
  for (const FileCase& c : cases) {
    std::filesystem::remove(path_);
    c.make();
    ::setenv(ArchiveVariable, path_.c_str(), 1);
    int bad = 0;
    std::string said;
    // The check answers for the other outputs as well, so only the lines that name the archive's
    // variable are kept.
    for (const std::string& line : CheckOutputSettings(bad)) {
      if (line.find(ArchiveVariable) != std::string::npos) said += line + "\n";
    }
    ::unsetenv(ArchiveVariable);
    // Compared as a prefix, because the line for the damaged file goes on with SQLite's own words
    // in the parenthesis.
    EXPECT_EQ(said.rfind("output METEOBCN_ARCHIVE=\"" + path_ + "\": " + c.said, 0), 0u) << c.name << ": " << said;
    EXPECT_EQ(bad, 1) << c.name;
  }
}

// Off is neither usable nor a problem, whatever goes with it.
TEST(ArchiveCheckTest, OffIsSaidOffAndItsKeepingIsNotChecked) {
  ::setenv(ArchiveVariable, ArchiveOff, 1);
  ::setenv(ArchiveKeepVariable, "a year", 1);
  // Starts at a value that is not expected, so the 0 at the end shows that the call has set it.
  int bad = -1;
  std::string archive_lines;
  for (const std::string& line : CheckOutputSettings(bad)) {
    if (line.find(ArchiveVariable) != std::string::npos) archive_lines += line + "\n";
  }
  ::unsetenv(ArchiveVariable);
  ::unsetenv(ArchiveKeepVariable);
  // The whole text is compared: "a year" is no valid keeping time, and a complaint about it would
  // add to this line.
  EXPECT_EQ(archive_lines, "output METEOBCN_ARCHIVE=\"off\": off\n");
  EXPECT_EQ(bad, 0);
}

// The three environment variables for one run, nullptr for an unset one, and the path they must
// lead to.
struct LocationCase {
  const char* name;
  const char* state_directory;
  const char* xdg_state_home;
  const char* home;
  std::string path;
};

class ArchiveLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(ArchiveLocationTest, TheDefaultPlace) {
  const LocationCase& c = GetParam();
  // Unsets a variable as well as setting it, so neither the tester's own environment nor the row
  // before can influence a case.
  const auto set = [](const char* name, const char* value) {
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  };
  set("STATE_DIRECTORY", c.state_directory);
  set("XDG_STATE_HOME", c.xdg_state_home);
  set("HOME", c.home);
  EXPECT_EQ(DefaultArchivePath(), c.path);
}

// The rows fix the order: STATE_DIRECTORY wins over XDG_STATE_HOME, and that over HOME. Of two
// state directories separated by a colon the first is used, a relative XDG path is passed over in
// favour of HOME, and with nothing set the path is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveLocationTest,
    ::testing::Values(
        LocationCase{"service", "/var/lib/meteobcn", "/x", "/home/op", "/var/lib/meteobcn/archive.sqlite"},
        LocationCase{"service_with_two", "/var/lib/meteobcn:/var/lib/other", nullptr, nullptr,
                     "/var/lib/meteobcn/archive.sqlite"},
        LocationCase{"xdg", nullptr, "/home/op/state", "/home/op", "/home/op/state/meteobcn/archive.sqlite"},
        LocationCase{"relative_xdg_is_ignored", nullptr, "state", "/home/op",
                     "/home/op/.local/state/meteobcn/archive.sqlite"},
        LocationCase{"home", nullptr, nullptr, "/home/op", "/home/op/.local/state/meteobcn/archive.sqlite"},
        LocationCase{"nowhere", nullptr, nullptr, nullptr, ""}),
    [](const ::testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

}  // namespace

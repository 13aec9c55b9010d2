// The one list of the observation's readings, walked by every consumer: each row reaches the JSON
// (and so the MQTT state), Home Assistant's discovery with its classes, the archive's columns and
// roll-ups (of a new file and of one a released version made), and the web page's JSON with its
// labels in both languages; the page's script names no reading's label of its own.
#include "records/readings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "archive/archive_schema.h"
#include "archive/sqlite_db.h"
#include "outputs/archive_output.h"
#include "outputs/mqtt_discovery.h"
#include "outputs/record_json.h"
#include "tests/support/archive_fixture.h"
#include "web/archive_reader.h"
#include "web/assets.h"
#include "web/queries.h"

namespace {

using nlohmann::json;

constexpr UtcMs At = 1'796'479'200'000;  // 2026-12-05 14:00 UTC

// Row i of the list holds 11 * (i + 1) in its own decimals, and a stamp of its own; a word has code
// i and a word of its name.
std::int32_t ValueOfRow(std::size_t i) { return static_cast<std::int32_t>(11 * (i + 1)); }

// A minimum's or maximum's time: month and day from the row, "MM-DD 13:NN".
StationTime StampOfRow(std::size_t i) {
  return {static_cast<std::uint8_t>(1 + i % 12), static_cast<std::uint8_t>(1 + i), 13, static_cast<std::uint8_t>(i)};
}

// Spells the stamp out separately from StampOfRow, so the JSON, archive and web tests compare
// against text that did not pass through the code under test. The two formulas must change
// together. Row 13 gives month 1 + 13 % 12 = 2, day 14 and minute 13: "02-14 13:13".
std::string StampTextOfRow(std::size_t i) {
  char text[16];
  std::snprintf(text, sizeof text, "%02zu-%02zu 13:%02zu", 1 + i % 12, 1 + i, i);
  return text;
}

// Fills the record through the list's own member pointers, so a row added to the list gets a test
// value with no change here. Since the values differ from row to row, a consumer that mixes up two
// rows fails the comparison.
ObservationRecord EveryRowSet() {
  ObservationRecord r;
  r.at_ms = At;
  for (std::size_t i = 0; i < ObservationReadings.size(); ++i) {
    const ObservationReading& row = ObservationReadings[i];
    // A row has either a word or a reading pointer, never both or neither, as the first test
    // checks; applying a null member pointer to the record would be undefined behaviour.
    if (row.word != nullptr) {
      r.*row.word = CodedWord{static_cast<std::int32_t>(i), Text(std::string(row.name).c_str())};
    } else {
      r.*row.reading = ValueReading(ValueOfRow(i), row.decimals);
    }
    if (row.stamp != nullptr) r.*row.stamp = StampOfRow(i);
  }
  return r;
}

// What a consumer should give back for row i once the decimals are applied. Row 4 holds 55, so it
// is 55 with no decimals, 5.5 with one and 0.55 with two. The repeated division can differ in the
// last bits from another way of scaling, hence the comparisons with EXPECT_DOUBLE_EQ.
double ArchivedValue(std::size_t i) {
  double value = ValueOfRow(i);
  for (int d = 0; d < ObservationReadings[i].decimals; ++d) value /= 10;
  return value;
}

TEST(Readings, NamesAreUniqueAndEachRowHoldsOneMemberWithItsLabels) {
  std::set<std::string_view> names;
  for (const ObservationReading& row : ObservationReadings) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    // Comparing the two null checks for inequality demands that exactly one pointer is set.
    EXPECT_NE(row.reading == nullptr, row.word == nullptr) << row.name;
    EXPECT_FALSE(row.english.empty()) << row.name;
    EXPECT_FALSE(row.italian.empty()) << row.name;
    if (row.word != nullptr) {
      // A coded word has no meaningful minimum or maximum, and the archive test leaves word rows
      // before it looks at any roll-up.
      EXPECT_EQ(row.rollup, Rollup::None) << row.name;
    }
  }
}

TEST(Readings, EveryMinimumAndMaximumTheScreenStampsHasItsStationTime) {
  std::set<std::string_view> stamped;
  for (const ObservationReading& row : ObservationReadings) {
    if (row.stamp != nullptr) stamped.insert(row.name);
  }
  // The sets must match in full: a stamp missing from the list fails, and so does a new one not
  // named here. The order of the rows does not matter.
  EXPECT_EQ(stamped, (std::set<std::string_view>{"outdoor_temp_min_c", "outdoor_temp_max_c", "outdoor_humidity_min_pct",
                                                 "outdoor_humidity_max_pct", "outdoor_dew_point_min_c",
                                                 "outdoor_dew_point_max_c", "wind_max_speed_mps", "wind_chill_min_c"}));
}

TEST(Readings, EveryRowIsInTheJsonOfTheObservation) {
  const json object = json::parse(RecordJson(EveryRowSet()));
  for (std::size_t i = 0; i < ObservationReadings.size(); ++i) {
    const ObservationReading& row = ObservationReadings[i];
    const std::string name(row.name);
    // Stops the test when the key is missing, because reading an absent key of a const JSON object
    // is undefined.
    ASSERT_TRUE(object.contains(name)) << name;
    if (row.word != nullptr) {
      EXPECT_EQ(object[name]["code"], i) << name;
      EXPECT_EQ(object[name]["word"], name);
    } else {
      EXPECT_DOUBLE_EQ(object[name].get<double>(), ArchivedValue(i)) << name;
    }
    if (row.stamp != nullptr) {
      EXPECT_EQ(object[std::string(row.stamp_name)], StampTextOfRow(i)) << row.stamp_name;
    }
  }
}

TEST(Readings, EveryRowHasItsHomeAssistantSensorWithTheClassesOfTheList) {
  const StationTopics topics("meteobcn", "N0CALL");
  const std::vector<DiscoveryConfig> configs = DiscoveryConfigs("homeassistant", topics, {"N0CALL", "1.0.0", ""});
  // Fatal, because the loop indexes configs by row and would otherwise run past its end.
  ASSERT_GT(configs.size(), ObservationReadings.size()) << "the readings' sensors first, then the station's own";
  for (std::size_t i = 0; i < ObservationReadings.size(); ++i) {
    const ObservationReading& row = ObservationReadings[i];
    const std::string name(row.name);
    // Sensor i belongs to row i, so the order of the configurations counts too. The station's id
    // appears in lower case in the topic and in the unique id.
    EXPECT_EQ(configs[i].topic, "homeassistant/sensor/meteobcn_n0call/" + name + "/config");
    const json config = json::parse(configs[i].payload);
    EXPECT_EQ(config["unique_id"], "meteobcn_n0call_" + name) << "kept, so that an installation keeps its entity";
    EXPECT_EQ(config["name"], row.english);
    // An absent key reads as an empty string, so a row without a unit or class matches a payload
    // that leaves the key out.
    const auto text_of = [&config](const char* key) { return config.value(key, std::string()); };
    EXPECT_EQ(text_of("state_class"), row.state_class) << name;
    EXPECT_EQ(text_of("unit_of_measurement"), row.unit.symbol) << name;
    if (row.word != nullptr) {
      EXPECT_EQ(text_of("device_class"), "enum") << name;
      std::vector<std::string> words;
      for (const CodeWord& entry : row.words) words.emplace_back(entry.word);
      // JSON arrays compare in order, so the options must follow the order of the row's words.
      EXPECT_EQ(config["options"], json(words)) << name;
      // A word is published as an object with code and word, so its template goes one level deeper
      // than that of a number.
      EXPECT_EQ(config["value_template"], "{{ value_json." + name + ".word }}");
      EXPECT_FALSE(config.contains("suggested_display_precision")) << name;
    } else {
      EXPECT_EQ(text_of("device_class"), row.unit.device_class) << name;
      EXPECT_EQ(config["value_template"], "{{ value_json." + name + " }}");
      EXPECT_EQ(config["suggested_display_precision"], row.decimals) << name;
    }
  }
}

// A new file, and one of version 2 as its release wrote it, which the writer upgrades.
enum class FileMade { New, ByVersion2 };

class ReadingsArchive : public ::testing::TestWithParam<FileMade> {
 protected:
  void SetUp() override {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The name of a parameterised test contains a slash, as in "Name/New", which would otherwise
    // make a nested folder. The process id keeps parallel runs apart.
    std::replace(test.begin(), test.end(), '/', '_');
    folder_ = std::filesystem::temp_directory_path() / ("readings_test_" + std::to_string(::getpid()) + "_" + test);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "archive.sqlite").string();
    if (GetParam() == FileMade::ByVersion2) {
      std::string error;
      const SqliteDb db = OpenSqlite(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
      const std::string sql = ArchiveVersion2Sql();
      ASSERT_FALSE(sql.empty()) << "the fixture";
      ASSERT_TRUE(ExecSql(db.get(), sql, error)) << error;
      // Proves that the file really starts at version 2, so that the writer has an upgrade to do.
      // The handle closes at the end of this block, before the writer opens the same file.
      ASSERT_EQ(ArchiveFileVersion(db.get()), 2);
    }
    ArchiveOutput archive(ArchiveSettings{path_, std::nullopt, 2000});
    OutputReports reports;
    archive.Write(EveryRowSet(), reports);
    // The writer is closed before the file is opened for reading, and an empty set of reports then
    // shows that nothing failed on the way.
    archive.Close(reports);
    EXPECT_TRUE(reports.Take().empty());
    std::string error;
    db_ = OpenArchiveForReading(path_, error);
    ASSERT_TRUE(db_) << "as the web page reads it: " << error;
  }
  void TearDown() override {
    // Releases the connection before the folder with its file is deleted.
    db_.reset();
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
  std::string path_;
  SqliteDb db_;
};

// Gives the first column of the first row as text. Failures and SQL nulls come back as words of
// their own, so a comparison shows them in its message. The text belongs to the statement, and is
// copied into the result before the statement is destroyed.
std::string TextOf(sqlite3* db, const std::string& sql) {
  std::string error;
  const SqliteStatement statement = PrepareSql(db, sql, error);
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return "no row: " + error;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
  return text != nullptr ? text : "NULL";
}

// The newest observation and the newest roll-ups are the ones written above.
TEST_P(ReadingsArchive, EveryRowHasItsColumnsAndEveryRolledRowItsRollups) {
  sqlite3* db = db_.get();
  EXPECT_EQ(ArchiveFileVersion(db), ArchiveVersion);
  const std::string last = " FROM observation ORDER BY id DESC LIMIT 1";
  for (std::size_t i = 0; i < ObservationReadings.size(); ++i) {
    const ObservationReading& row = ObservationReadings[i];
    const std::string name(row.name);
    if (row.word != nullptr) {
      // Joining both columns checks them in one query: a null in either makes the whole result
      // null, and the comparison fails.
      EXPECT_EQ(TextOf(db, "SELECT " + name + "_code || ' ' || " + name + "_word" + last),
                std::to_string(i) + " " + name);
      continue;
    }
    // A missing row or a null is not a number, so std::stod throws and the test fails.
    EXPECT_DOUBLE_EQ(std::stod(TextOf(db, "SELECT " + name + last)), ArchivedValue(i)) << name;
    if (row.stamp != nullptr) {
      EXPECT_EQ(TextOf(db, "SELECT " + std::string(row.stamp_name) + last), StampTextOfRow(i));
    }
    if (row.rollup != Rollup::Kept) continue;
    for (const RollupLevel& level : RollupLevels) {
      const std::string rolled =
          TextOf(db, "SELECT " + name + "_min || ' ' || " + name + "_max || ' ' || " + name + "_n FROM " +
                         std::string(level.table) + " ORDER BY start_ms DESC LIMIT 1");
      // The newest roll-up of each level should hold this one record, so minimum and maximum both
      // equal the value and the count is 1: a value of 5.5 gives "5.5 5.5 1". SQLite builds both
      // sides, so the numbers are formatted alike.
      EXPECT_EQ(rolled, TextOf(db, "SELECT " + name + " || ' ' || " + name + " || ' 1'" + last))
          << name << " in " << level.table;
    }
  }
}

TEST_P(ReadingsArchive, EveryRowReachesTheWebPageWithItsLabelInTheLanguageAsked) {
  sqlite3* db = db_.get();
  for (const Language language : {Language::English, Language::Italian}) {
    const json now = json::parse(NowJson(db, At, language));
    const json& readings = now["observation"]["readings"];
    // Fatal, since the loop reads the array by row index; it also shows that the page gets no
    // readings beyond the list.
    ASSERT_EQ(readings.size(), ObservationReadings.size());
    const json series = json::parse(SeriesJson(db, Spans[0], 100, language));
    for (std::size_t i = 0; i < ObservationReadings.size(); ++i) {
      const ObservationReading& row = ObservationReadings[i];
      const std::string label(language == Language::Italian ? row.italian : row.english);
      EXPECT_EQ(readings[i]["name"], row.name);
      EXPECT_EQ(readings[i]["label"], label);
      EXPECT_EQ(series["labels"][std::string(row.name)], label);
      if (row.word != nullptr) {
        // The page words the code in its language (web/shown.cpp); these codes it does not know.
        EXPECT_EQ(readings[i]["code"], i);
        // An unknown code is shown as its own number, in both languages.
        EXPECT_EQ(readings[i]["text"], std::to_string(i));
      } else {
        EXPECT_EQ(readings[i]["unit"], row.unit.shown_symbol);
        // The page has its own units, so the expected value is converted first; the tolerance
        // admits a result rounded to two decimals.
        EXPECT_NEAR(readings[i]["value"].get<double>(), Convert(ArchivedValue(i), row.unit.to_shown), 0.005)
            << row.name;
        // Checks both directions: stamped rows carry the time, and the others must not have the
        // key.
        EXPECT_EQ(readings[i].contains("station_time"), row.stamp != nullptr) << row.name;
        if (row.stamp != nullptr) {
          EXPECT_EQ(readings[i]["station_time"], StampTextOfRow(i));
        }
      }
      if (row.rollup == Rollup::Kept) {
        // One observation was written, so a kept reading has a single point in time.
        EXPECT_EQ(series["series"][std::string(row.name)]["t"].size(), 1u) << row.name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ReadingsArchive, ::testing::Values(FileMade::New, FileMade::ByVersion2),
                         [](const ::testing::TestParamInfo<FileMade>& info) {
                           // These names become part of the test name, and so of the fixture's
                           // folder, and must be unique and made of letters, digits or
                           // underscores.
                           return std::string(info.param == FileMade::New ? "New" : "ByVersion2");
                         });

// Its texts are keyed by name: a reading's name as a key would be a label of its own.
TEST(Readings, ThePagesScriptTakesTheLabelsFromTheServer) {
  for (const ObservationReading& row : ObservationReadings) {
    // Searches the script as plain text for the name followed by a colon, so using a reading's
    // name elsewhere in the script is still allowed.
    EXPECT_EQ(AppJs.find(std::string(row.name) + ":"), std::string_view::npos) << row.name;
  }
}

}  // namespace

/*
 * Copies the fixture, found through the METEOBCN_SOURCE_DIR macro, into one string by a single
 * stream insertion.
 */
#include "tests/support/archive_fixture.h"

#include <fstream>
#include <sstream>

std::string ArchiveVersion2Sql() {
  std::ifstream file(std::string(METEOBCN_SOURCE_DIR) + "/tests/fixtures/archive_version2.sql");
  std::ostringstream sql;
  sql << file.rdbuf();
  return sql.str();
}

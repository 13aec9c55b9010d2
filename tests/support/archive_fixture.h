// The archive of version 2 as its release wrote it (tests/fixtures/archive_version2.sql), for the
// tests of the upgrades.
#pragma once

#include <string>

// Its SQL: run on an empty database, it makes that file; empty when the fixture cannot be read.
std::string ArchiveVersion2Sql();

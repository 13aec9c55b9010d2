// The archive opened for reading only, afresh for each request: while meteobcn writes it, and
// while it is stopped, from a folder the reader may not write.
#pragma once

#include <string>

#include "archive/sqlite_db.h"

// An empty handle, and in error why (said on the page), when the archive cannot be read.
SqliteDb OpenArchiveForReading(const std::string& path, std::string& error);

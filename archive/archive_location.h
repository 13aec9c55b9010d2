// Where the archive is: the same setting and default for meteobcn, which writes it, and for
// meteobcn-web, which reads it.
#pragma once

#include <string>

constexpr const char* ArchiveVariable = "METEOBCN_ARCHIVE";
constexpr const char* ArchiveKeepVariable = "METEOBCN_ARCHIVE_KEEP";
constexpr const char* ArchiveOff = "off";
constexpr const char* ArchiveFileName = "archive.sqlite";

// $STATE_DIRECTORY/archive.sqlite when the service manager set it, else
// $XDG_STATE_HOME/meteobcn/archive.sqlite, else ~/.local/state/meteobcn/archive.sqlite; "" when
// there is no home either.
std::string DefaultArchivePath();
// METEOBCN_ARCHIVE when it is set (a path, or off), else the default.
std::string ArchivePathSetting();

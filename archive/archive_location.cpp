#include "archive/archive_location.h"

#include <cstdlib>
#include <string_view>

namespace {

// A variable that holds an absolute path (the base directory specification ignores any other).
std::string AbsolutePath(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] != '/') return "";
  return value;
}

}  // namespace

std::string DefaultArchivePath() {
  // The service manager gives one folder per StateDirectory= entry, colon-separated.
  std::string state = AbsolutePath("STATE_DIRECTORY");
  if (!state.empty()) return state.substr(0, state.find(':')) + "/" + ArchiveFileName;
  state = AbsolutePath("XDG_STATE_HOME");
  if (state.empty()) {
    const std::string home = AbsolutePath("HOME");
    if (home.empty()) return "";
    state = home + "/.local/state";
  }
  return state + "/meteobcn/" + ArchiveFileName;
}

std::string ArchivePathSetting() {
  const char* value = std::getenv(ArchiveVariable);
  return value != nullptr ? value : DefaultArchivePath();
}

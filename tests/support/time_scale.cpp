/*
 * Reads the factor from the environment on the first call and keeps it for the rest of the
 * process.
 */
#include "tests/support/time_scale.h"

#include <cstdlib>
#include <cstring>

int TestTimeScale() {
  static const int scale = [] {
    const char* text = std::getenv("METEOBCN_TEST_TIME_SCALE");
    // More than three characters are refused before parsing, so "0100" gives 1 although it reads
    // as 100.
    if (text == nullptr || std::strlen(text) > 3) return 1;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *text != '\0' && *end == '\0' && value >= 1 && value <= 100 ? static_cast<int>(value) : 1;
  }();
  return scale;
}

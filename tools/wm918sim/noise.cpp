/*
 * Damages one encoded frame at a time in three independent steps: junk ahead of it, one flipped
 * bit, then a cut, which can take the flipped byte away again.
 */
#include "tools/wm918sim/noise.h"

namespace wm918sim {

// A rate of zero or less switches that damage off without drawing a number.
bool LineNoise::OneIn(int n) { return n > 0 && std::uniform_int_distribution<int>(1, n)(random_) == 1; }

LineNoise::Passed LineNoise::Pass(const std::vector<std::uint8_t>& wire) {
  Passed passed;
  if (OneIn(rates_.junk_every)) {
    const int count = std::uniform_int_distribution<int>(1, 4)(random_);
    for (int i = 0; i < count; ++i)
      passed.junk += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random_));
  }
  std::string& frame = passed.frame;
  frame.assign(wire.begin(), wire.end());
  if (frame.size() > 2 && OneIn(rates_.bit_error_every)) {
    // A data byte: the group id and the checksum stay as sent.
    const std::size_t at = std::uniform_int_distribution<std::size_t>(1, frame.size() - 2)(random_);
    frame[at] = static_cast<char>(frame[at] ^ (1 << std::uniform_int_distribution<int>(0, 7)(random_)));
  }
  if (frame.size() > 1 && OneIn(rates_.cut_every)) {
    // At least one byte stays and at least one goes: 8 bytes become 1 to 7.
    frame.resize(std::uniform_int_distribution<std::size_t>(1, frame.size() - 1)(random_));
  }
  return passed;
}

}  // namespace wm918sim

// A noisy line between station and receiver: junk bytes between frames, single bit errors,
// frames cut short. Every damaged frame stays detectable: one flipped bit always changes the
// checksum's low 8 bits, and a cut frame leaves the receiver short of bytes.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace wm918sim {

class LineNoise {
 public:
  // In how many frames, on average, each kind of damage happens once.
  struct Rates {
    int junk_every = 6;
    int bit_error_every = 8;
    int cut_every = 10;
  };

  explicit LineNoise(std::uint32_t seed) : LineNoise(seed, Rates()) {}
  LineNoise(std::uint32_t seed, Rates rates) : random_(seed), rates_(rates) {}

  // What reaches the line for one frame: junk (often none), then the frame as damaged.
  struct Passed {
    std::string junk;
    std::string frame;
    std::string Bytes() const { return junk + frame; }
  };
  Passed Pass(const std::vector<std::uint8_t>& wire);

 private:
  bool OneIn(int n);

  std::mt19937 random_;
  Rates rates_;
};

}  // namespace wm918sim

#pragma once

#include <array>
#include <cstdint>

#include "audio/frames.hpp"

namespace app_lib::audio::smoothing {

using Bytes = std::array<std::uint8_t, kBandCount>;

// Turns raw frames into the bytes the pages draw: scaled to a slowly decaying
// peak, rising fast and falling slowly.
class Smoother {
 public:
  Bytes process(const SpectrumFrame& frame);

  const std::array<float, kBandCount>& levels() const { return levels_; }
  float peak() const { return peak_; }

 private:
  std::array<float, kBandCount> levels_{};
  float peak_ = 0.12f;
};

}  // namespace app_lib::audio::smoothing

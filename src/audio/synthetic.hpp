#pragma once

#include <array>
#include <cstdint>

#include "audio/frames.hpp"

namespace app_lib::audio {

// A beat-like animation at 120 beats a minute over slowly drifting noise, for
// when no tap can run. Every new source plays the same sequence from its start.
class SyntheticSource final : public SpectrumFrames {
 public:
  SpectrumFrame next_frame() override;

 private:
  std::array<float, kBandCount> noise_{};
  std::uint32_t frame_ = 0;
  std::uint32_t state_ = 0x5F321A7B;
};

}  // namespace app_lib::audio

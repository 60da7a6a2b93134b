/*
 * Each frame derives from a counter and a xorshift state alone, with no clock, so the caller's
 * pace sets the real tempo.
 */
#include "audio/synthetic.hpp"

#include <algorithm>
#include <cmath>

namespace app_lib::audio {

SpectrumFrame SyntheticSource::next_frame() {
  const std::uint32_t t = frame_++;
  // 30.30303 frames a second, 120 beats a minute.
  const float beats = static_cast<float>(t) / 30.30303f * 120.0f / 60.0f;
  // Falls from 1 on the beat towards 0 just before the next, about 15 frames later; the cube
  // sharpens the decay.
  const float phase = std::trunc(beats) - beats + 1.0f;
  const float pulse = phase * phase * phase;
  SpectrumFrame frame{};
  for (std::size_t i = 0; i < kBandCount; ++i) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // The shift leaves 24 bits, which a float holds exactly, so the result stays below 1.
    const float random = static_cast<float>(state_ >> 8) * 5.9604645e-8f;  // 2^-24
    noise_[i] = (random - noise_[i]) * 0.06f + noise_[i];
    const float g = static_cast<float>(i) / 23.0f;
    const float level =
        ((1.0f - g) * (1.0f - g) * pulse * 0.55f + noise_[i] * 0.45f) * (1.0f - g * 0.55f);
    frame[i] = std::clamp(level, 0.0f, 1.0f);
  }
  return frame;
}

}  // namespace app_lib::audio

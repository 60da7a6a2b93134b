#include "audio/smoothing.hpp"

#include <algorithm>
#include <cmath>

#include "audio/saturate.hpp"

namespace app_lib::audio::smoothing {
namespace {

// Limits to 0 … 1, a value that is not a number counting as 0 so that it cannot
// stick in a level for good.
float unit(float value) {
  return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

}  // namespace

Bytes Smoother::process(const SpectrumFrame& frame) {
  float loudest = 0.0f;
  for (float value : frame) {
    if (value > loudest) loudest = value;
  }
  peak_ = std::max(std::max(peak_ * 0.995f, loudest), 0.12f);
  const float gain = 1.0f / peak_;
  Bytes bytes{};
  for (std::size_t i = 0; i < kBandCount; ++i) {
    const float target = unit(frame[i] * gain);
    const float rate = target > levels_[i] ? 0.55f : 0.12f;
    levels_[i] = (target - levels_[i]) * rate + levels_[i];
    bytes[i] = saturate::round<std::uint8_t>(levels_[i] * 255.0f);
  }
  return bytes;
}

}  // namespace app_lib::audio::smoothing

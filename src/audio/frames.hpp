#pragma once

#include <array>
#include <cstddef>

namespace app_lib::audio {

inline constexpr std::size_t kBandCount = 24;

// Band levels from 0 to 1, lowest band first.
using SpectrumFrame = std::array<float, kBandCount>;

// A source of spectrum frames, owned by the emitter task, which may run it on
// any thread.
class SpectrumFrames {
 public:
  virtual ~SpectrumFrames() = default;
  // The frame for this tick; it may move the source on.
  virtual SpectrumFrame next_frame() = 0;
};

}  // namespace app_lib::audio

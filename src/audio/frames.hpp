#pragma once

#include <array>
#include <cstddef>
#include <stop_token>

#include "runtime/sleep.hpp"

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
  // Waits for the tick at `deadline` on the steady clock; false when stopped
  // first. A source fed by audio IO may end it with the first IO cycle past the
  // deadline, at `latest` when none comes.
  virtual bool wait_until(std::stop_token stop, runtime::TimePoint deadline,
                          [[maybe_unused]] runtime::TimePoint latest) {
    return runtime::sleep_until(std::move(stop), deadline);
  }
};

}  // namespace app_lib::audio

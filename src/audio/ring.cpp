/*
 * Unrolls the circular history: with write_index_ at 3, slots 3 to 2047 are copied first, then 0
 * to 2.
 */
#include "audio/ring.hpp"

#include <algorithm>

namespace app_lib::audio {

void SampleRing::copy_in_time_order(std::span<float, kSampleCount> out) const noexcept {
  auto oldest = samples_.begin() + static_cast<std::ptrdiff_t>(write_index_);
  auto next = std::copy(oldest, samples_.end(), out.begin());
  std::copy(samples_.begin(), oldest, next);
}

}  // namespace app_lib::audio

#include "audio/pcm.hpp"

#include <mutex>

namespace app_lib::audio {

PcmSource::PcmSource(SharedRing ring, SpectrumAnalyzer analyzer, std::shared_ptr<void> capture)
    : capture_(std::move(capture)), ring_(std::move(ring)), analyzer_(std::move(analyzer)) {}

SpectrumFrame PcmSource::next_frame() {
  {
    // Held only for the copy: the IO thread drops its cycle meanwhile rather than wait.
    std::lock_guard lock(ring_->mutex);
    ring_->ring.copy_in_time_order(analyzer_.buffer());
  }
  return analyzer_.analyze_buffer();
}

}  // namespace app_lib::audio

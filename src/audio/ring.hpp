#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

// The mono sample history that the IO block writes and the spectrum source reads.
namespace app_lib::audio {

inline constexpr std::size_t kSampleCount = 2048;

class SampleRing {
 public:
  // Overwrites the oldest sample once the ring is full.
  void push(float value) noexcept {
    samples_[write_index_] = value;
    write_index_ = write_index_ + 1 == kSampleCount ? 0 : write_index_ + 1;
  }

  // Oldest first; slots never written are 0.
  void copy_in_time_order(std::span<float, kSampleCount> out) const noexcept;

  const std::array<float, kSampleCount>& samples() const noexcept { return samples_; }
  std::size_t write_index() const noexcept { return write_index_; }

 private:
  std::array<float, kSampleCount> samples_{};
  std::size_t write_index_ = 0;
};

// The ring with its lock, shared by the IO block and the spectrum source.
struct LockedRing {
  std::mutex mutex;
  SampleRing ring;
};
using SharedRing = std::shared_ptr<LockedRing>;

inline SharedRing make_shared_ring() {
  return std::make_shared<LockedRing>();
}

}  // namespace app_lib::audio

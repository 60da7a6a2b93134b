#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>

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

// Lets the reader sleep until the first IO cycle at or after its next frame's
// time, so that the IO thread, which wakes anyway, wakes it: far cheaper than a
// timer of its own, and the frame gets that cycle's samples.
class CycleWake {
 public:
  using Clock = std::chrono::steady_clock;

  // The IO thread, after each cycle: never waits. A reader whose time has come
  // is woken; one that holds the lock this instant is tried at the next cycle.
  void cycle_ended() noexcept;

  // Waits until a cycle ends at or after `due`, or until `latest` when none
  // does (no later than `due` + a grace that a cycle fits in); false when
  // stopped first.
  bool wait(std::stop_token stop, Clock::time_point due, Clock::time_point latest);

 private:
  static constexpr Clock::rep kNobody = std::numeric_limits<Clock::rep>::max();
  std::mutex mutex_;
  std::condition_variable woken_;
  std::atomic<Clock::rep> due_{kNobody};  // the waiting reader's time since the clock's epoch
  bool ended_ = false;                    // a cycle ended at or after it; under the mutex
};

// The ring with its lock, shared by the IO block and the spectrum source.
struct LockedRing {
  std::mutex mutex;
  SampleRing ring;
  CycleWake wake;
};
using SharedRing = std::shared_ptr<LockedRing>;

inline SharedRing make_shared_ring() {
  return std::make_shared<LockedRing>();
}

}  // namespace app_lib::audio

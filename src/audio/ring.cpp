#include "audio/ring.hpp"

#include <algorithm>

namespace app_lib::audio {

void SampleRing::copy_in_time_order(std::span<float, kSampleCount> out) const noexcept {
  auto oldest = samples_.begin() + static_cast<std::ptrdiff_t>(write_index_);
  auto next = std::copy(oldest, samples_.end(), out.begin());
  std::copy(samples_.begin(), oldest, next);
}

void CycleWake::cycle_ended() noexcept {
  const auto due = due_.load(std::memory_order_acquire);
  if (due == kNobody || Clock::now().time_since_epoch().count() < due) return;
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || due_.load(std::memory_order_relaxed) != due) return;
  due_.store(kNobody, std::memory_order_relaxed);
  ended_ = true;
  lock.unlock();
  woken_.notify_one();
}

bool CycleWake::wait(std::stop_token stop, Clock::time_point due, Clock::time_point latest) {
  // Registered before the lock is taken: a stop already requested runs it here and now.
  std::stop_callback on_stop(stop, [this] {
    std::lock_guard lock(mutex_);
    woken_.notify_all();
  });
  std::unique_lock lock(mutex_);
  ended_ = false;
  due_.store(due.time_since_epoch().count(), std::memory_order_release);
  woken_.wait_until(lock, latest, [&] { return ended_ || stop.stop_requested(); });
  due_.store(kNobody, std::memory_order_relaxed);
  return !stop.stop_requested();
}

}  // namespace app_lib::audio

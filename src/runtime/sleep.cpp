#include "runtime/sleep.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#endif

namespace app_lib::runtime {

namespace {

// One per thread, kept for its life: a thread sleeps once at a time, and a wait
// that builds its own (as condition_variable_any with a stop token does) pays an
// allocation and a second lock on every tick of the spectrum's emitter.
struct Waiter {
  std::mutex mutex;
  std::condition_variable wake;
};

// Waits on a condition variable that the stop wakes; false when stopped first.
bool wait_portably(const std::stop_token& stop, TimePoint deadline) {
  thread_local Waiter waiter;
  Waiter& self = waiter;
  // Registered before the lock is taken: for a stop already requested the
  // callback runs at once, on this thread.
  std::stop_callback on_stop(stop, [&self] {
    std::lock_guard lock(self.mutex);
    self.wake.notify_all();
  });
  std::unique_lock lock(self.mutex);
  while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
    self.wake.wait_until(lock, deadline);
  }
  return !stop.stop_requested();
}

#if defined(__linux__)

static_assert(std::atomic<std::uint32_t>::is_always_lock_free &&
              sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

// One futex wait on an absolute monotonic deadline, which the stop wakes by
// setting the word: a tick of the emitter costs its one system call and no
// more, where the condition variable adds its own lock and bookkeeping.
// Nullopt when the kernel refuses the wait, for the portable wait to take over.
std::optional<bool> wait_on_futex(const std::stop_token& stop, TimePoint deadline) {
  // Local: the callback's destructor waits for a callback running elsewhere,
  // so no wake can reach the word after this returns.
  std::atomic<std::uint32_t> stopped{0};
  std::stop_callback on_stop(stop, [&stopped] {
    stopped.store(1, std::memory_order_release);
    ::syscall(SYS_futex, &stopped, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  });
  // steady_clock is CLOCK_MONOTONIC here, the clock of a bitset wait's deadline.
  const auto since =
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
  timespec at{};
  at.tv_sec = static_cast<std::time_t>(since.count() / 1'000'000'000);
  at.tv_nsec = static_cast<long>(since.count() % 1'000'000'000);
  while (stopped.load(std::memory_order_acquire) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    // Returns at the deadline, at a wake, at a signal, or at once when the word is set.
    if (::syscall(SYS_futex, &stopped, FUTEX_WAIT_BITSET_PRIVATE, 0u, &at, nullptr,
                  FUTEX_BITSET_MATCH_ANY) != 0 &&
        errno != ETIMEDOUT && errno != EINTR && errno != EAGAIN) {
      return std::nullopt;
    }
  }
  return !stop.stop_requested();
}

#endif

}  // namespace

bool sleep_until(std::stop_token stop, TimePoint deadline) {
  if (!stop.stop_possible()) {
    std::this_thread::sleep_until(deadline);
    return true;
  }
#if defined(__linux__)
  if (const auto woke = wait_on_futex(stop, deadline)) return *woke;
#endif
  return wait_portably(stop, deadline);
}

bool sleep_for(std::stop_token stop, Duration duration) {
  return sleep_until(std::move(stop), std::chrono::steady_clock::now() + duration);
}

namespace {

class SteadyClock final : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  bool sleep_until(std::stop_token stop, TimePoint deadline) override {
    return runtime::sleep_until(std::move(stop), deadline);
  }
};

}  // namespace

Clock& steady_clock() {
  // Never destroyed: detached tasks may still sleep on it while the process exits.
  static SteadyClock* const clock = new SteadyClock;
  return *clock;
}

Interval::Interval(Duration period, Clock& clock) : period_(period), clock_(clock) {}

bool Interval::tick(std::stop_token stop) {
  if (!started_) {
    started_ = true;
    next_ = clock_.now() + period_;
    return !stop.stop_requested();
  }
  // A caller that comes back late waits for the next multiple of the period
  // from the start: the missed ticks are gone, none is made up at once.
  const auto now = clock_.now();
  if (next_ < now && period_ > Duration::zero()) {
    next_ += period_ * ((now - next_ + period_ - Duration(1)) / period_);
  }
  if (!clock_.sleep_until(stop, next_)) return false;
  next_ += period_;
  return !stop.stop_requested();
}

}  // namespace app_lib::runtime

#include "runtime/sleep.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace app_lib::runtime {

namespace {

// One per thread, kept for its life: a thread sleeps once at a time, and a wait
// that builds its own (as condition_variable_any with a stop token does) pays an
// allocation and a second lock on every tick of the spectrum's emitter.
struct Waiter {
  std::mutex mutex;
  std::condition_variable wake;
};

}  // namespace

bool sleep_until(std::stop_token stop, TimePoint deadline) {
  if (!stop.stop_possible()) {
    std::this_thread::sleep_until(deadline);
    return true;
  }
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

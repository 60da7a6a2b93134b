#include "runtime/sleep.hpp"

#include <condition_variable>
#include <mutex>

namespace app_lib::runtime {

bool sleep_until(std::stop_token stop, TimePoint deadline) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  cv.wait_until(lock, stop, deadline, [] { return false; });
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

#pragma once

#include <chrono>
#include <stop_token>

namespace app_lib::runtime {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;

// Both return false when a stop was requested before the time came.
bool sleep_for(std::stop_token stop, Duration duration);
bool sleep_until(std::stop_token stop, TimePoint deadline);

// Time source of intervals, replaceable in tests.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  virtual bool sleep_until(std::stop_token stop, TimePoint deadline) = 0;
};

Clock& steady_clock();

// Fixed-period ticks: the first at once, then one per period. Ticks missed
// while the caller was busy are skipped: the next comes at the next multiple
// of the period from the first, neither at once nor in a burst.
class Interval {
 public:
  explicit Interval(Duration period, Clock& clock = steady_clock());

  // Waits for the next tick; false when stopped first.
  bool tick(std::stop_token stop);

 private:
  Duration period_;
  Clock& clock_;
  bool started_ = false;
  TimePoint next_{};
};

}  // namespace app_lib::runtime

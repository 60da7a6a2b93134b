#include "audio/emitter.hpp"

#include <algorithm>

#include "audio/smoothing.hpp"
#include "runtime/log.hpp"

namespace app_lib::audio::emitter {

std::optional<bool> SilenceWatch::observe(const SpectrumFrame& frame) {
  bool sounds = false;
  for (float level : frame) {
    if (level > 0.0f) sounds = true;
  }
  if (sounds) {
    silent_count_ = 0;
    if (last_report_ == false) return std::nullopt;
    last_report_ = false;
    return false;
  }
  if (silent_count_ < kSilentFrames) ++silent_count_;
  if (silent_count_ >= kSilentFrames && last_report_ != true) {
    last_report_ = true;
    return true;
  }
  return std::nullopt;
}

namespace {

// The steady clock, whose waits the frame source may end with its audio's IO
// cycles: a tick then comes with the first cycle past it, which wakes the task
// far more cheaply than a timer, and is never later than `grace`.
class SourceClock final : public runtime::Clock {
 public:
  SourceClock(SpectrumFrames& source, runtime::Duration grace) : source_(source), grace_(grace) {}
  runtime::TimePoint now() override { return std::chrono::steady_clock::now(); }
  bool sleep_until(std::stop_token stop, runtime::TimePoint deadline) override {
    return source_.wait_until(std::move(stop), deadline, deadline + grace_);
  }

 private:
  SpectrumFrames& source_;
  runtime::Duration grace_;
};

// Longer than an IO cycle of 512 or 640 frames at 44.1 or 48 kHz; at most half a period.
runtime::Duration grace_for(runtime::Duration period) {
  return std::max(runtime::Duration::zero(),
                  std::min<runtime::Duration>(std::chrono::milliseconds(16), period / 2));
}

}  // namespace

void run(std::stop_token stop, const Emit& emit, std::unique_ptr<SpectrumFrames> source, bool watch,
         const Settings& settings) {
  auto log = runtime::log::logger("app_lib::audio::emitter");
  smoothing::Smoother smoother;
  SilenceWatch silence;
  SourceClock source_clock(*source, grace_for(settings.period));
  runtime::Interval interval(settings.period, settings.clock ? *settings.clock : source_clock);
  bool announced = false;
  // The only wait is the tick, so an abort never cuts a frame in half.
  while (interval.tick(stop)) {
    const SpectrumFrame frame = source->next_frame();
    if (watch) {
      if (auto silent = silence.observe(frame)) {
        log->info("audio tap is {}", *silent ? "mute" : "live");
        (void)emit(kSilenceEvent, *silent);
      }
    }
    const auto bytes = smoother.process(frame);
    if (!emit(kSpectrumEvent, runtime::Json(bytes))) return;
    if (!announced) {
      log->info("emitting {} frames", kSpectrumEvent);
      announced = true;
    }
  }
}

}  // namespace app_lib::audio::emitter

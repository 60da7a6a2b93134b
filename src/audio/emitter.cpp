#include "audio/emitter.hpp"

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

void run(std::stop_token stop, const Emit& emit, std::unique_ptr<SpectrumFrames> source, bool watch,
         const Settings& settings) {
  auto log = runtime::log::logger("app_lib::audio::emitter");
  smoothing::Smoother smoother;
  SilenceWatch silence;
  runtime::Interval interval(settings.period,
                             settings.clock ? *settings.clock : runtime::steady_clock());
  bool announced = false;
  // One payload for the task's life, its numbers set in place at each tick:
  // building it anew would allocate and free twice a frame.
  runtime::Json payload(smoothing::Bytes{});
  auto& levels = payload.get_ref<runtime::Json::array_t&>();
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
    for (std::size_t i = 0; i < bytes.size(); ++i) levels[i] = bytes[i];
    if (!emit(kSpectrumEvent, payload)) return;
    if (!announced) {
      log->info("emitting {} frames", kSpectrumEvent);
      announced = true;
    }
  }
}

}  // namespace app_lib::audio::emitter

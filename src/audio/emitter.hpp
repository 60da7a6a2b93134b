#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "audio/frames.hpp"
#include "runtime/json.hpp"
#include "runtime/sleep.hpp"

namespace app_lib::audio::emitter {

inline constexpr std::string_view kSpectrumEvent = "audioSpectrum";
inline constexpr std::string_view kSilenceEvent = "audioCaptureSilent";
inline constexpr std::uint32_t kSilentFrames = 303;  // about 10 s at 33 ms

// Watches a tap's raw frames for long silence and for sound.
class SilenceWatch {
 public:
  // A change to report: true for silent, false for live.
  std::optional<bool> observe(const SpectrumFrame& frame);

 private:
  std::uint32_t silent_count_ = 0;
  std::optional<bool> last_report_;  // true: silent, false: live
};

// Sends one event to every window; an error from the spectrum event ends the task.
using Emit = std::function<std::expected<void, std::string>(std::string_view name,
                                                            const runtime::Json& payload)>;

// The task's tick. Tests shorten it or drive it with their own clock by
// managing a value of this type in the app's state.
struct Settings {
  runtime::Duration period = std::chrono::milliseconds(33);
  std::shared_ptr<runtime::Clock> clock;  // the steady clock when null
};

// The emitter task: one frame per tick, the first at once, smoothed and sent as
// the spectrum event; with `watch`, silence and its end are reported too.
// Returns when stopped at a tick or when the spectrum event cannot be sent.
void run(std::stop_token stop, const Emit& emit, std::unique_ptr<SpectrumFrames> source, bool watch,
         const Settings& settings = {});

}  // namespace app_lib::audio::emitter

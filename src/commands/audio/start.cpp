#include "commands/audio/start.hpp"

#include "commands/audio/stop.hpp"
#include "runtime/log.hpp"

namespace app_lib::commands::audio::start {

namespace audio = app_lib::audio;

std::string_view reply_text(audio::SpectrumSource kind) {
  switch (kind) {
    case audio::SpectrumSource::Tap:
      return "tap";
    case audio::SpectrumSource::Synthetic:
      return "synthetic";
    case audio::SpectrumSource::Idle:
      return "idle";
    case audio::SpectrumSource::Denied:
      return "denied";
  }
  return "idle";
}

audio::SpectrumSource start_audio_capture(runtime::TaskSlot& slot, std::string_view provider,
                                          audio::emitter::Emit emit,
                                          audio::emitter::Settings settings) {
  runtime::log::logger("app_lib::commands::audio::start")
      ->info("start_audio_capture requested for {}", provider);
  auto handle = slot.lock();
  if (handle->has_value()) {
    runtime::TaskHandle old = std::move(**handle);
    handle->reset();
    // Its frame source goes with it, so a running tap is gone before the next is made.
    stop::end_and_wait(old);
  }
  auto built = audio::build_source(provider);
  if (built.frames) {
    const bool watch = built.kind == audio::SpectrumSource::Tap;
    // std::function needs a copyable body: the source rides in a shared cell and
    // is moved out at the start, so it ends with the task's run, not later.
    auto cell = std::make_shared<std::unique_ptr<audio::SpectrumFrames>>(std::move(built.frames));
    *handle = runtime::spawn([cell, emit = std::move(emit), watch,
                              settings = std::move(settings)](std::stop_token stop) {
      audio::emitter::run(stop, emit, std::move(*cell), watch, settings);
    });
  }
  return built.kind;
}

shell::Reply start_audio_capture(shell::App& app, runtime::TaskSlot& slot,
                                 const std::string& provider) {
  audio::emitter::Settings settings;
  if (auto* custom = app.state().try_get<audio::emitter::Settings>()) settings = *custom;
  auto& events = app.events();
  auto emit = [&events](std::string_view name, const runtime::Json& payload) {
    return events.emit(name, payload);
  };
  auto kind = start_audio_capture(slot, provider, emit, std::move(settings));
  return runtime::Json(std::string(reply_text(kind)));
}

}  // namespace app_lib::commands::audio::start

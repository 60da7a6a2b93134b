/*
 * Starts a background task that asks the chosen player for its current track again and again and
 * hands each track found to a callback as JSON. The command supplies settings and an event sender,
 * the slot overload spawns the task, and the loop calls run_cycle until a stop request, a failed
 * send or an exception ends it. A cycle without a track sends nothing and the loop goes on.
 */
#include "commands/macos/init.hpp"

#include <exception>

#include "commands/macos/apple_music.hpp"
#include "commands/macos/media_remote.hpp"
#include "commands/macos/spotify.hpp"
#include "runtime/log.hpp"

namespace app_lib::commands::macos::init {

std::optional<Track> run_cycle(std::string_view provider, artwork_fallback::ArtworkCache& cache,
                               const script_controller::Wait& wait) {
  if (provider == "Spotify") {
    auto track = spotify::get_current_track(wait);
    if (!track) return std::nullopt;
    return std::move(*track);
  }
  if (provider == "Apple") {
    auto track = apple_music::get_current_track(wait);
    if (!track) return std::nullopt;
    artwork_fallback::complete_artwork(*track, cache, wait);
    return std::move(*track);
  }
  if (provider == "Other" || provider.starts_with("exact:")) {
    return media_remote::get_current_track_for_source(provider, wait);
  }
  // An unknown selector is no error: it yields no track, so the loop keeps polling without
  // sending.
  return std::nullopt;
}

void run_polling(std::stop_token stop, const std::string& provider, const Emit& emit,
                 const PollingSettings& settings) {
  runtime::Clock& clock = settings.clock ? *settings.clock : runtime::steady_clock();
  // The delay counts from the moment of the call, after the cycle: a 1 s script and a 2.5 s pause
  // put 3.5 s between two starts.
  auto pause = [&](runtime::Duration delay) {
    return clock.sleep_until(stop, clock.now() + delay);
  };
  if (!pause(settings.first_delay)) return;
  artwork_fallback::ArtworkCache cache;
  const script_controller::Wait wait{stop, settings.script_time_limit};
  for (;;) {
    auto track = run_cycle(provider, cache, wait);
    // A stop can arrive while the script runs; a track found by then is dropped.
    if (track && !stop.stop_requested()) {
      if (auto sent = emit(track->to_json()); !sent) return;
    }
    if (!pause(settings.pause)) return;
  }
}

std::string init_music(runtime::TaskSlot& slot, std::string provider, Emit emit,
                       PollingSettings settings) {
  // Held until the return, so that testing the slot and filling it are one step for two calls at
  // once.
  auto handle = slot.lock();
  if (handle->has_value()) return "Task is already running.";
  *handle = runtime::spawn([provider = std::move(provider), emit = std::move(emit),
                            settings = std::move(settings)](std::stop_token stop) {
    // Nothing may leave the task's thread, or the process would end.
    try {
      run_polling(stop, provider, emit, settings);
    } catch (const std::exception& e) {
      runtime::log::logger("app_lib::commands::macos::init")
          ->error("polling task ended: {}", e.what());
    }
  });
  return "Task started.";
}

shell::Reply init_music(shell::App& app, runtime::TaskSlot& slot, const std::string& provider) {
  PollingSettings settings;
  if (auto* managed = app.state().try_get<PollingSettings>()) settings = *managed;
  // Holds the app by reference, so the app must outlive the task.
  auto emit = [&app](const runtime::Json& payload) {
    return app.events().emit(kTrackEvent, payload);
  };
  return init_music(slot, provider, emit, std::move(settings));
}

}  // namespace app_lib::commands::macos::init

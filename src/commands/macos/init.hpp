#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "commands/macos/artwork_fallback.hpp"
#include "commands/macos/script_controller.hpp"
#include "commands/macos/track.hpp"
#include "runtime/sleep.hpp"
#include "runtime/task.hpp"
#include "shell/app.hpp"

// The now-playing polling task and the command that starts it.
namespace app_lib::commands::macos::init {

inline constexpr std::string_view kTrackEvent = "listenMusic";

// The task's delays and its limit on one script run. Tests shorten them by
// managing a value of this type in the app's state; the defaults hold otherwise.
struct PollingSettings {
  runtime::Duration first_delay = std::chrono::seconds(1);
  runtime::Duration pause = std::chrono::milliseconds(2500);  // after each cycle ends
  runtime::Duration script_time_limit = script_controller::kScriptTimeLimit;
  std::shared_ptr<runtime::Clock> clock;  // the steady clock when null
};

// Sends one track event; an error ends the task.
using Emit = std::function<std::expected<void, std::string>(const runtime::Json& payload)>;

// One cycle for the source selector: the track it yields, if any.
std::optional<Track> run_cycle(std::string_view provider, artwork_fallback::ArtworkCache& cache,
                               const script_controller::Wait& wait);

// The task's body: first delay, then cycle and pause until stopped or an event cannot be sent.
void run_polling(std::stop_token stop, const std::string& provider, const Emit& emit,
                 const PollingSettings& settings);

// Starts the task in `slot` unless a handle is there: "Task started." or "Task is already
// running.".
std::string init_music(runtime::TaskSlot& slot, std::string provider, Emit emit,
                       PollingSettings settings = {});

// The command body: the app's `music_task` slot, its event bus, its settings if it has any.
shell::Reply init_music(shell::App& app, runtime::TaskSlot& slot, const std::string& provider);

}  // namespace app_lib::commands::macos::init

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "commands/macos/script_controller.hpp"

// Playback: player scripts for the two native players, media keys for any
// other application.
namespace app_lib::commands::macos::controls {

enum class Action { previous, next, play, pause };

// The one-line script for exactly "Apple" or "Spotify"; none for any other provider.
std::optional<std::string_view> player_script(Action action, std::string_view provider);

// 16 play/pause (one toggle), 17 next, 18 previous.
std::uint32_t key_code(Action action);

// Runs the player script or sends the media key and waits for it; failures
// are logged by the lower layers and never reported.
void playback(Action action, std::string_view provider, const script_controller::Wait& wait = {});

// Pauses Spotify and Music where they run.
void pause_native_providers(const script_controller::Wait& wait = {});

// Asks whether the program is trusted for accessibility, letting the system prompt.
bool request_accessibility_permission();

}  // namespace app_lib::commands::macos::controls

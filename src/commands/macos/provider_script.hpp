#pragma once

#include <expected>

#include "commands/macos/error.hpp"
#include "commands/macos/script_controller.hpp"
#include "commands/macos/track.hpp"

namespace app_lib::commands::macos::provider_script {

// Which player script to run.
enum class ProviderScript { Spotify, AppleMusic };

// Runs the player's script with the current-track request and reads its
// output as a Track. A player that is not running is `DeserializationFailed`.
std::expected<Track, Error> get_current_track(ProviderScript provider,
                                              const script_controller::Wait& wait = {});

}  // namespace app_lib::commands::macos::provider_script

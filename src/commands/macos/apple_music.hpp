#pragma once

#include <expected>

#include "commands/macos/error.hpp"
#include "commands/macos/script_controller.hpp"
#include "commands/macos/track.hpp"

namespace app_lib::commands::macos::apple_music {

// Music's current track, without a cover (the polling task completes it).
std::expected<Track, Error> get_current_track(const script_controller::Wait& wait = {});

}  // namespace app_lib::commands::macos::apple_music

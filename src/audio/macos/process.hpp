#pragma once

#include <optional>
#include <string_view>

#include "audio/macos/sys.hpp"

namespace app_lib::audio::macos::process {

// The Core Audio process object of the first running instance of the player
// named by `provider` ("Apple" or "Spotify"); none for any other text or when
// the player is not running.
std::optional<sys::AudioObjectID> audio_object_for(std::string_view provider);

}  // namespace app_lib::audio::macos::process

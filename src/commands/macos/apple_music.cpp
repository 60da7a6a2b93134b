/*
 * Hands the AppleMusic entry to the shared provider-script path and passes its track or error
 * through unchanged.
 */
#include "commands/macos/apple_music.hpp"

#include "commands/macos/provider_script.hpp"

namespace app_lib::commands::macos::apple_music {

std::expected<Track, Error> get_current_track(const script_controller::Wait& wait) {
  return provider_script::get_current_track(provider_script::ProviderScript::AppleMusic, wait);
}

}  // namespace app_lib::commands::macos::apple_music

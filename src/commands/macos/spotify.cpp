/*
 * Binds the shared provider script to Spotify, passing the caller's wait in and its result back
 * unchanged.
 */
#include "commands/macos/spotify.hpp"

#include "commands/macos/provider_script.hpp"

namespace app_lib::commands::macos::spotify {

std::expected<Track, Error> get_current_track(const script_controller::Wait& wait) {
  return provider_script::get_current_track(provider_script::ProviderScript::Spotify, wait);
}

}  // namespace app_lib::commands::macos::spotify

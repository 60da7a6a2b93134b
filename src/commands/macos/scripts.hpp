#pragma once

#include <string_view>

// The script texts of scripts/, built into the program unchanged.
namespace app_lib::commands::macos::scripts {

extern const std::string_view SPOTIFY_PROVIDER_SCRIPT;
extern const std::string_view MUSIC_PROVIDER_SCRIPT;
extern const std::string_view NOW_PLAYING_SCRIPT;
extern const std::string_view ARTWORK_FALLBACK_SCRIPT;
extern const std::string_view CHECK_DOMAIN_SCRIPT;  // __APP_NAME__, __DOMAIN__, __TITLE__
extern const std::string_view MEDIA_KEY_SCRIPT;     // __KEY_CODE__, __BUNDLE_ID__
extern const std::string_view PAUSE_NATIVE_PROVIDERS_SCRIPT;
extern const std::string_view LIST_SESSIONS_SCRIPT;
extern const std::string_view LIST_DOMAINS_SCRIPT;  // __APP_NAME__

}  // namespace app_lib::commands::macos::scripts

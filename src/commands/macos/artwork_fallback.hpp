#pragma once

#include <string>
#include <string_view>

#include "commands/macos/artwork_cache.hpp"
#include "commands/macos/script_controller.hpp"
#include "commands/macos/track.hpp"

// Music's script gives no cover: the polling task takes it from the system's
// now-playing record, once per artist and title.
namespace app_lib::commands::macos::artwork_fallback {

inline constexpr std::string_view kDataUrlPrefix = "data:image/jpg;base64,";

// Artist and title lower-cased (full Unicode lower-casing), joined by "+".
std::string build_cache_key(std::string_view artist, std::string_view title);

// Standard Base64: RFC 4648 alphabet, padding where due, canonical last symbol.
bool is_valid_base64(std::string_view text);

// Fills a missing cover from the cache or the cover script; a cover found is
// cached, a miss is tried again next time.
void complete_artwork(Track& track, ArtworkCache& cache, const script_controller::Wait& wait = {});

}  // namespace app_lib::commands::macos::artwork_fallback

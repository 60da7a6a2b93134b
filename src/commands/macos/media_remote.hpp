#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commands/macos/error.hpp"
#include "commands/macos/script_controller.hpp"
#include "commands/macos/track.hpp"

namespace app_lib::commands::macos {

// What the now-playing script prints.
struct MediaRemoteInfo {
  std::string name;
  std::string artist;
  std::string artwork;
  bool is_playing = false;
  std::string bundle_id;
  std::optional<double> position;
  std::optional<double> duration;

  // Read with the rules of Track, `bundleId` required as well.
  static std::expected<MediaRemoteInfo, std::string> from_json(std::string_view text);
};

}  // namespace app_lib::commands::macos

namespace app_lib::commands::macos::media_remote {

// The parts of a source selector "exact:<bundle id>[:<domain>]".
struct ExactSource {
  std::string_view bundle_id;
  std::optional<std::string_view> domain;  // everything after the first colon, may be empty
};
std::optional<ExactSource> parse_exact(std::string_view source);

// The system's now-playing record; none when the script could not run,
// printed nothing or printed something else.
std::optional<MediaRemoteInfo> get_now_playing_info(const script_controller::Wait& wait = {});

// The now-playing track, when it comes from the source ("Other" or "exact:...").
std::optional<Track> get_current_track_for_source(std::string_view source,
                                                  const script_controller::Wait& wait = {});

// Whether the now-playing application `bundle_id` is the one the source follows.
bool matches_bundle(std::string_view bundle_id, std::string_view source);

// Posts a media key (16 play/pause, 17 next, 18 previous) to the application.
std::expected<void, Error> send_media_key_to_app(std::string_view bundle_id, std::uint32_t key_code,
                                                 const script_controller::Wait& wait = {});

}  // namespace app_lib::commands::macos::media_remote

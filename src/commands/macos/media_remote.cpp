/*
 * Reads the system's now-playing record through a Swift script and turns it into a Track when it
 * comes from the wanted source. The script's JSON becomes a MediaRemoteInfo, its bundle id is held
 * against the selector, and for a browser with a domain in the selector a second check must also
 * agree. Media keys go the other way, through a script filled with the key code and the target
 * application. Failed runs are logged here and reach callers as no value or as NoData.
 */
#include "commands/macos/media_remote.hpp"

#include "commands/macos/browser.hpp"
#include "commands/macos/browser_domains.hpp"
#include "commands/macos/json_read.hpp"
#include "commands/macos/script_template.hpp"
#include "commands/macos/scripts.hpp"
#include "commands/macos/track.hpp"
#include "runtime/log.hpp"

namespace app_lib::commands::macos::media_remote {
namespace {

constexpr std::string_view kTarget = "app_lib::commands::macos::media_remote";
constexpr std::string_view kExact = "exact:";
constexpr double kLongestDuration = 86400;  // a day: longer is no track length

}  // namespace

// Splits at the first colon after the prefix: "exact:a.b:c:1" gives bundle id "a.b" and domain
// "c:1", while "exact:a.b" gives no domain and "exact:a.b:" an empty one, which still counts as
// given. Both parts are views into `source`, so the result must not outlive that text.
std::optional<ExactSource> parse_exact(std::string_view source) {
  if (!source.starts_with(kExact)) return std::nullopt;
  auto rest = source.substr(kExact.size());
  auto colon = rest.find(':');
  if (colon == std::string_view::npos) return ExactSource{rest, std::nullopt};
  return ExactSource{rest.substr(0, colon), rest.substr(colon + 1)};
}

std::optional<MediaRemoteInfo> get_now_playing_info(const script_controller::Wait& wait) {
  auto log = runtime::log::logger(kTarget);
  auto output = script_controller::run_swift(scripts::NOW_PLAYING_SCRIPT, wait);
  if (!output) {
    // A stop is a normal end of the wait and gets no log line.
    if (output.error().kind != runtime::ProcessError::Kind::aborted) {
      log->log(script_controller::level_for(output.error(), spdlog::level::warn),
               "media_remote: swift failed: {}", output.error().message);
    }
    return std::nullopt;
  }
  auto text = script_controller::trimmed_stdout(*output);
  // Empty output is an ordinary answer, so it is left out of the log; text that does not parse is
  // warned about below.
  if (text.empty()) return std::nullopt;
  auto info = MediaRemoteInfo::from_json(text);
  if (!info) {
    log->warn("media_remote: json parse failed: {}", info.error());
    return std::nullopt;
  }
  return std::move(*info);
}

std::optional<Track> get_current_track_for_source(std::string_view source,
                                                  const script_controller::Wait& wait) {
  auto info = get_now_playing_info(wait);
  // Compared before the domain check, so that the further check is made only for an application
  // that already fits.
  if (!info || !matches_bundle(info->bundle_id, source)) return std::nullopt;
  if (auto exact = parse_exact(source);
      exact && exact->domain && browser::is_browser(info->bundle_id)) {
    // The domain matters for browsers alone; for another application the selector's domain is
    // ignored and the bundle id decides.
    if (!browser_domains::check_domain_match(info->bundle_id, *exact->domain, info->name, wait)) {
      return std::nullopt;
    }
  }
  std::optional<double> duration;
  // A duration of 0, below 0 or above 86400 is dropped while the track is kept; 86400 itself
  // passes. The position is handed on as it was read.
  if (info->duration && *info->duration > 0 && *info->duration <= kLongestDuration) {
    duration = info->duration;
  }
  return Track{std::move(info->name), std::move(info->artist), std::move(info->artwork),
               info->is_playing,      info->position,          duration};
}

bool matches_bundle(std::string_view bundle_id, std::string_view source) {
  // "Other" leaves out the two players that have selectors of their own in the polling cycle.
  if (source == "Other") return bundle_id != "com.apple.Music" && bundle_id != "com.spotify.client";
  // The whole bundle id must be equal, case included; a common prefix is not enough.
  if (auto exact = parse_exact(source)) return bundle_id == exact->bundle_id;
  return false;
}

std::expected<void, Error> send_media_key_to_app(std::string_view bundle_id, std::uint32_t key_code,
                                                 const script_controller::Wait& wait) {
  // The bundle id lands inside a Swift string literal and must be escaped for it; the key code is
  // decimal digits and needs nothing.
  auto script = script_template::fill(
      scripts::MEDIA_KEY_SCRIPT,
      {{"__KEY_CODE__", std::to_string(key_code)},
       {"__BUNDLE_ID__",
        script_template::escape_for_literal(bundle_id, script_template::Literal::swift)}});
  auto output = script_controller::run_swift(script, wait);
  if (!output) {
    runtime::log::logger(kTarget)->log(
        script_controller::level_for(output.error(), spdlog::level::warn),
        "media_remote: media key to app failed: {}", output.error().message);
    // Whatever the kind of failure, the caller gets NoData; the message is in the log line.
    return std::unexpected(Error::NoData);
  }
  return {};
}

}  // namespace app_lib::commands::macos::media_remote

namespace app_lib::commands::macos {

std::expected<MediaRemoteInfo, std::string> MediaRemoteInfo::from_json(std::string_view text) {
  auto json = json_read::parse(text);
  if (!json) return std::unexpected(json.error());
  if (!json->is_object()) {
    return std::unexpected("invalid type: " + json_read::describe(*json) +
                           ", expected struct MediaRemoteInfo");
  }
  // Track takes its fields from the same parsed object, so the text is parsed once and both types
  // follow one set of rules. Its error is reported before a missing bundleId.
  auto track = Track::from_object(*json);
  if (!track) return std::unexpected(track.error());
  auto bundle_id = json_read::text_field(*json, "bundleId");
  if (!bundle_id) return std::unexpected(bundle_id.error());
  return MediaRemoteInfo{
      std::move(track->name), std::move(track->artist), std::move(track->artwork),
      track->is_playing,      std::move(*bundle_id),    track->position,
      track->duration};
}

}  // namespace app_lib::commands::macos

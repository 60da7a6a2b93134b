/*
 * Turns a player script's JSON text into a Track, and a Track into the payload sent to the pages.
 * Parsing goes from text to object to fields and stops at the first field that fails. Quotes and
 * backslashes stay in the Track and are stripped only when the payload is built.
 */
#include "commands/macos/track.hpp"

#include <cmath>

#include "commands/macos/json_read.hpp"

namespace app_lib::commands::macos::track {
namespace {

// JSON has no NaN or infinity, so those become null like an absent value; 0.0 stays a number.
runtime::Json seconds(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

// Title and artist lose their backslashes too, as the pages show them.
std::string display_text(std::string_view text) {
  std::string out = trim_quotes(text);
  // Quotes inside the text stay: `Say \"Hi\" now` becomes `Say "Hi" now`.
  std::erase(out, '\\');
  return out;
}

}  // namespace

std::string trim_quotes(std::string_view text) {
  auto first = text.find_first_not_of('"');
  // Empty text, or text made of quotes alone, ends here, so `last` below is certain to exist. For
  // `""Song""`, first is 2 and last is 5, which keeps 4 characters.
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of('"');
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace app_lib::commands::macos::track

namespace app_lib::commands::macos {

using track::display_text;
using track::seconds;
using track::trim_quotes;

std::expected<Track, std::string> Track::from_json(std::string_view text) {
  auto json = json_read::parse(text);
  if (!json) return std::unexpected(json.error());
  if (!json->is_object()) {
    return std::unexpected("invalid type: " + json_read::describe(*json) +
                           ", expected struct Track");
  }
  return from_object(*json);
}

std::expected<Track, std::string> Track::from_object(const runtime::Json& object) {
  auto name = json_read::text_field(object, "name");
  if (!name) return std::unexpected(name.error());
  auto artist = json_read::text_field(object, "artist");
  if (!artist) return std::unexpected(artist.error());
  auto artwork = json_read::text_field(object, "artwork");
  if (!artwork) return std::unexpected(artwork.error());
  auto playing = json_read::bool_field(object, "isPlaying");
  if (!playing) return std::unexpected(playing.error());
  auto position = json_read::optional_number_field(object, "position");
  if (!position) return std::unexpected(position.error());
  auto duration = json_read::optional_number_field(object, "duration");
  if (!duration) return std::unexpected(duration.error());
  return Track{std::move(*name), std::move(*artist), std::move(*artwork),
               *playing,         *position,          *duration};
}

runtime::Json Track::to_json() const {
  runtime::Json event = runtime::Json::object();
  event["artist"] = display_text(artist);
  event["duration"] = seconds(duration);
  event["is_playing"] = is_playing;
  event["position"] = seconds(position);
  // Only the outer quotes go; a backslash in the artwork is kept, unlike in title and artist.
  event["thumbnail"] = trim_quotes(artwork);
  event["title"] = display_text(name);
  return event;
}

}  // namespace app_lib::commands::macos

#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/json.hpp"

namespace app_lib::commands::macos {

// The current track as the player scripts print it.
struct Track {
  std::string name;
  std::string artist;
  std::string artwork;  // a web address, a "data:image/jpg;base64," URL, or empty
  bool is_playing = false;
  std::optional<double> position;  // seconds
  std::optional<double> duration;  // seconds

  // One JSON object with white space around it at most; the error is the reader's message.
  static std::expected<Track, std::string> from_json(std::string_view text);
  // The fields of a JSON object already read.
  static std::expected<Track, std::string> from_object(const runtime::Json& object);

  // The payload of `listenMusic`, keys in sorted order.
  runtime::Json to_json() const;

  bool operator==(const Track&) const = default;
};

}  // namespace app_lib::commands::macos

namespace app_lib::commands::macos::track {

// Every leading and trailing double quote removed.
std::string trim_quotes(std::string_view text);

}  // namespace app_lib::commands::macos::track

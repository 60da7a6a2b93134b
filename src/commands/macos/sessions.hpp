#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "commands/macos/script_controller.hpp"
#include "runtime/json.hpp"

namespace app_lib::commands::macos::sessions {

// A playback source offered to the user.
struct AvailableSource {
  std::string id;    // a bundle identifier, or a domain
  std::string name;  // what the user sees

  runtime::Json to_json() const;  // {"id", "name"}, in this order
  bool operator==(const AvailableSource&) const = default;
};

runtime::Json to_json(const std::vector<AvailableSource>& sources);

// A JSON array of objects that hold `id` and `name` as texts (other keys ignored).
std::expected<std::vector<AvailableSource>, std::string> read_sources(std::string_view text);

// The running media applications; every failure gives an empty list.
std::vector<AvailableSource> list_available_sessions(const script_controller::Wait& wait = {});

}  // namespace app_lib::commands::macos::sessions

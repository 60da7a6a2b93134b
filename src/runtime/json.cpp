#include "runtime/json.hpp"

#include <fmt/format.h>

namespace app_lib::runtime {

std::string too_deep_reason() {
  return fmt::format("nested deeper than {} levels", kMaxJsonDepth);
}

std::expected<Json, JsonRefusal> parse_outside(std::string_view text) {
  using Event = Json::parse_event_t;
  // The open arrays and objects, outermost first, with where in each the reader is.
  struct Level {
    bool array;
    std::size_t elements;
    std::string key;
  };
  std::vector<Level> levels;
  JsonRefusal refusal;
  // The reader passes the number of open levels; it does not report the end of a level it was
  // told to drop, so each event trims the list to that number first. Levels inside a dropped
  // one are neither kept nor listed.
  auto callback = [&](int depth, Event event, Json& parsed) {
    const auto open = static_cast<std::size_t>(depth);
    if (open > kMaxJsonDepth) return false;
    if (event == Event::object_end || event == Event::array_end) return true;
    levels.resize(open, Level{false, 0, {}});
    if (event == Event::key) {
      levels.back().key = parsed.get<std::string>();
      return true;
    }
    if (!levels.empty() && levels.back().array) ++levels.back().elements;
    if (event == Event::value) return true;
    if (open == kMaxJsonDepth) {
      if (!refusal.too_deep) {
        refusal.too_deep = true;
        for (const auto& level : levels) {
          refusal.path.push_back(level.array ? std::to_string(level.elements - 1) : level.key);
        }
      }
      return false;
    }
    levels.push_back({event == Event::array_start, 0, {}});
    return true;
  };
  Json value = Json::parse(text, callback, false);
  if (value.is_discarded()) {
    JsonRefusal not_json;
    not_json.reason = "not JSON";
    return std::unexpected(std::move(not_json));
  }
  if (refusal.too_deep) {
    refusal.reason = too_deep_reason();
    refusal.outline = std::move(value);
    return std::unexpected(std::move(refusal));
  }
  return value;
}

}  // namespace app_lib::runtime

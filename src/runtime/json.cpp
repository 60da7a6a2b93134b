#include "runtime/json.hpp"

#include <charconv>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

namespace app_lib::runtime {

namespace {

// A flat array of whole numbers in the text dump gives it, in one allocation
// where the serializer makes several and reads the locale: the spectrum's
// levels go out in this form 30 times a second. Nullopt for anything else.
std::optional<std::string> compact_integers(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  const auto& items = value.get_ref<const Json::array_t&>();
  std::string text;
  text.reserve(2 + 4 * items.size());  // numbers below 1000 fit without a second allocation
  text.push_back('[');
  for (const auto& item : items) {
    char digits[24];
    std::to_chars_result written{};
    if (item.is_number_unsigned()) {
      written = std::to_chars(std::begin(digits), std::end(digits),
                              item.get_ref<const Json::number_unsigned_t&>());
    } else if (item.is_number_integer()) {
      written = std::to_chars(std::begin(digits), std::end(digits),
                              item.get_ref<const Json::number_integer_t&>());
    } else {
      return std::nullopt;
    }
    if (text.size() > 1) text.push_back(',');
    text.append(digits, written.ptr);
  }
  text.push_back(']');
  return text;
}

}  // namespace

std::string to_text(const Json& value, int indent) {
  if (indent < 0) {
    if (auto text = compact_integers(value)) return std::move(*text);
  }
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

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

#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace app_lib::runtime {

// Objects keep their keys in insertion order; writers that need another order insert in it.
using Json = nlohmann::ordered_json;

// Compact JSON text; invalid UTF-8 in texts is replaced rather than thrown on.
std::string to_text(const Json& value, int indent = -1);

// How many arrays and objects JSON from outside may nest: far beyond any message, script
// answer or store of ours. Copying, comparing or writing a value recurses once per level, so a
// deeper one would exhaust the stack; it is refused while it is read, before it is built.
inline constexpr std::size_t kMaxJsonDepth = 256;

// The reason given for a text nested past kMaxJsonDepth.
std::string too_deep_reason();

// Why a text from outside was not taken.
struct JsonRefusal {
  std::string reason;  // "not JSON", or too_deep_reason()
  bool too_deep = false;
  // Too deep: the keys and array positions down to the first array or object past the limit,
  // and the value with the levels past it left out, for an error to say whose it was.
  std::vector<std::string> path;
  Json outline;
};

// Reads one JSON text that comes from outside the program (a page's message, a service's
// answer, a file another program may have written).
std::expected<Json, JsonRefusal> parse_outside(std::string_view text);

}  // namespace app_lib::runtime

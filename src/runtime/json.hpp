#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace app_lib::runtime {

// Objects keep their keys in insertion order; writers that need another order insert in it.
using Json = nlohmann::ordered_json;

// Compact JSON text; invalid UTF-8 in texts is replaced rather than thrown on.
inline std::string to_text(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace app_lib::runtime

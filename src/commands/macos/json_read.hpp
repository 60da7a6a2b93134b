#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/json.hpp"

// Strict reading of the JSON that scripts print: one value, white space
// around it only, no key repeated within an object. Failures are messages;
// nothing here throws.
namespace app_lib::commands::macos::json_read {

std::expected<runtime::Json, std::string> parse(std::string_view text);

// Fields of an object that must be present with the given type.
std::expected<std::string, std::string> text_field(const runtime::Json& object,
                                                   std::string_view key);
std::expected<bool, std::string> bool_field(const runtime::Json& object, std::string_view key);
// Absent or null: no value; an integer reads as a float.
std::expected<std::optional<double>, std::string> optional_number_field(const runtime::Json& object,
                                                                        std::string_view key);

// The value's kind in an error message ("string \"x\"", "null", ...).
std::string describe(const runtime::Json& value);

}  // namespace app_lib::commands::macos::json_read

#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Filling a script text's placeholders ("__TITLE__" and the like) with text
// from outside, which must never change what the script does.
namespace app_lib::commands::macos::script_template {

enum class Literal { javascript, swift };

// The content of a double-quoted string literal of that language holding
// `text` unchanged: quotes, backslashes and control characters escaped, as
// in a JSON string (Swift spells its code-point escape \u{..}).
std::string escape_for_literal(std::string_view text, Literal literal);

struct Fill {
  std::string_view placeholder;
  std::string value;  // inserted as it is
};

// Replaces every placeholder of `fills` in one pass over `script`: an inserted
// value is never searched for a placeholder again.
std::string fill(std::string_view script, std::initializer_list<Fill> fills);

}  // namespace app_lib::commands::macos::script_template

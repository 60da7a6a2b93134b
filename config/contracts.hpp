#pragma once

#include <string_view>

// What the core and the pages' tests must agree on, kept once in config/ and
// built into the program as it stands there.
namespace app_lib::config::contracts {

// {"windows": [label...], "allow": {service: [operation...]}}
extern const std::string_view PERMISSIONS_JSON;
// {"types": {...}, "commands": [{"name", "args", "runs", "reply"}...]}
extern const std::string_view COMMANDS_JSON;
// The script that relays a page's requests to the shell (a literal: ends in a NUL).
extern const std::string_view RELAY_JS;

}  // namespace app_lib::config::contracts

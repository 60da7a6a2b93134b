#pragma once

#include <string>

#include "shell/app.hpp"

namespace app_lib {

// Relays Twitch callback links of a "deep-link://new-url" payload to every
// window as `twitch-callback` and brings the settings window forward.
void on_deep_link(shell::App& app, const std::string& payload);

}  // namespace app_lib

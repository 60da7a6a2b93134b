#pragma once

#include <expected>
#include <string>

#include "shell/config.hpp"

namespace app_lib::config {

// The application's identity, windows and service settings, built into the program.
shell::AppConfig builtin();

// Everything start-up hands to the shell: the configuration and the embedded
// pages (linked into the program only, not into the core).
std::expected<shell::Context, std::string> build_context();

}  // namespace app_lib::config

#pragma once

#include <expected>
#include <string>

#include "shell/app.hpp"

namespace app_lib::commands::reset {

// Turns launch at login off, empties the three stores and deletes the stored files.
std::expected<void, std::string> reset_app_data(shell::App& app);

}  // namespace app_lib::commands::reset

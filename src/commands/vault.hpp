#pragma once

#include <expected>
#include <string>

#include "shell/app.hpp"

namespace app_lib::commands::vault {

// Deletes vault.hold from the application data folder; no file is no failure.
// A vault the vault service holds in memory stays and reaches a new file on its next save.
std::expected<void, std::string> reset_vault(shell::App& app);

}  // namespace app_lib::commands::vault

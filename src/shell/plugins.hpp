#pragma once

#include <chrono>
#include <filesystem>

#include "shell/app.hpp"
#include "shell/autostart.hpp"
#include "shell/deep_links.hpp"
#include "shell/program_files.hpp"
#include "shell/store.hpp"
#include "shell/vault/service.hpp"

// The shell services as plugins: each registers its service as managed state.
namespace app_lib::shell {

Plugin deep_links_plugin();
Plugin autostart_plugin();
// Updates the installed copy that `executable` belongs to.
Plugin updater_plugin(std::filesystem::path executable);
Plugin store_plugin(std::chrono::milliseconds autosave_delay = std::chrono::milliseconds(100));
// The vault keys each file with `hash` of the password a page gives.
Plugin vault_plugin(vault::PasswordHash hash, int work_factor = vault::age::kWriteWorkFactor);

}  // namespace app_lib::shell

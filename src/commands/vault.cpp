#include "commands/vault.hpp"

#include "shell/files.hpp"
#include "shell/vault/service.hpp"

namespace app_lib::commands::vault {

std::expected<void, std::string> reset_vault(shell::App& app) {
  auto dir = app.app_data_dir();
  if (!dir) return std::unexpected(dir.error());
  // The vault open in memory would write its records back with its next save.
  if (auto* vaults = app.state().try_get<shell::vault::Service>())
    vaults->discard(*dir / "vault.hold");
  auto removed = shell::remove_file(*dir / "vault.hold");
  // An older copy left by an interrupted save would still open to an older token.
  shell::remove_save_temporaries(*dir, "vault.hold");
  return removed;
}

}  // namespace app_lib::commands::vault

#include "commands/reset.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/autostart.hpp"
#include "shell/files.hpp"
#include "shell/store.hpp"
#include "shell/vault/service.hpp"

namespace app_lib::commands::reset {

std::expected<void, std::string> reset_app_data(shell::App& app) {
  if (auto* autostart = app.state().try_get<shell::Autostart>()) (void)autostart->disable();

  std::vector<std::shared_ptr<shell::Store>> cleared;
  if (auto* stores = app.state().try_get<shell::StoreService>()) {
    for (std::string_view name : {"settings.json", "provider.json", "theme.json"}) {
      if (auto store = stores->open(name)) {
        (*store)->clear();
        cleared.push_back(std::move(*store));
      }
    }
  }

  auto dir = app.app_data_dir();
  if (!dir) return std::unexpected(dir.error());

  // The vault open in memory would write its records back with its next save.
  if (auto* vaults = app.state().try_get<shell::vault::Service>())
    vaults->discard(*dir / "vault.hold");

  // Every file that can go goes, the token first, so that a file that cannot be
  // deleted never keeps the user signed in after the settings were wiped.
  std::optional<std::string> first_error;
  for (std::string_view name : {"vault.hold", "settings.json", "provider.json", "theme.json"}) {
    auto removed = shell::remove_file(*dir / name);
    if (!removed && !first_error) first_error = removed.error();
  }
  shell::remove_save_temporaries(*dir);
  // Written back now, not by the automatic save the clearing armed: that one
  // may have run before the files went, and would leave none.
  for (const auto& store : cleared) {
    auto saved = store->save();
    if (!saved && !first_error) first_error = saved.error();
  }
  if (first_error) return std::unexpected(*first_error);
  return {};
}

}  // namespace app_lib::commands::reset

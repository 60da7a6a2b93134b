#include "commands/reset.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <unistd.h>

#include <fmt/format.h>

#include "shell/autostart.hpp"
#include "shell/store.hpp"

namespace app_lib::commands::reset {

std::expected<void, std::string> reset_app_data(shell::App& app) {
  if (auto* autostart = app.state().try_get<shell::Autostart>()) (void)autostart->disable();

  if (auto* stores = app.state().try_get<shell::StoreService>()) {
    for (std::string_view name : {"settings.json", "provider.json", "theme.json"}) {
      if (auto store = stores->open(name)) (*store)->clear();
    }
  }

  auto dir = app.app_data_dir();
  if (!dir) return std::unexpected(dir.error());

  for (std::string_view name : {"settings.json", "provider.json", "theme.json", "vault.hold"}) {
    auto path = *dir / name;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    // unlink, not remove: a directory in the file's place is an error, never removed.
    if (::unlink(path.c_str()) != 0) {
      int error = errno;
      return std::unexpected(fmt::format("{} (os error {})", std::strerror(error), error));
    }
  }
  return {};
}

}  // namespace app_lib::commands::reset

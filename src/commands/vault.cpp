#include "commands/vault.hpp"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace app_lib::commands::vault {

std::expected<void, std::string> reset_vault(shell::App& app) {
  auto dir = app.app_data_dir();
  if (!dir) return std::unexpected(dir.error());
  auto path = *dir / "vault.hold";
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  // unlink, not remove: a folder in the file's place is reported, never emptied.
  if (::unlink(path.c_str()) != 0) {
    int error = errno;
    return std::unexpected(fmt::format("{} (os error {})", std::strerror(error), error));
  }
  return {};
}

}  // namespace app_lib::commands::vault

/*
 * Switches launch at login on and off by writing or removing one desktop entry in the user's
 * autostart folder. The file itself is the whole state: `entry_path` derives its place from the
 * application name on each call, and `is_enabled` just looks whether it exists. `enable` rewrites
 * the entry in full, so calling it again brings a changed program path up to date.
 */
#include "shell/autostart.hpp"

#include <system_error>

#include <fmt/format.h>

#include "shell/files.hpp"

namespace app_lib::shell {

std::string desktop_exec_quote(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    // These four characters keep a special meaning inside a quoted Exec argument.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  // The Exec value is itself a string value, where a backslash is escaped once more.
  std::string escaped;
  // Doubles the backslashes of the first pass too: a$b is first quoted as "a\$b" and leaves here
  // as "a\\$b", while a single backslash in the path ends up as four.
  for (char c : out) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

Autostart::Autostart(std::string app_name, std::filesystem::path executable)
    : app_name_(std::move(app_name)), executable_(std::move(executable)) {}

std::expected<std::filesystem::path, std::string> Autostart::entry_path() const {
  auto config = user_config_dir();
  if (!config) return config;
  return *config / "autostart" / (app_name_ + ".desktop");
}

std::expected<void, std::string> Autostart::enable() {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  auto entry = fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name={0}\n"
      "Comment={0} startup script\n"
      "Exec={1}\n"
      "StartupNotify=false\n"
      "Terminal=false\n",
      app_name_, desktop_exec_quote(executable_.string()));
  return write_file_through_links(*path, entry);
}

std::expected<void, std::string> Autostart::disable() {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // Removing a file that is not there sets no error, so disabling twice succeeds.
  std::filesystem::remove(*path, ec);
  if (ec) return std::unexpected(fmt::format("cannot remove {}: {}", path->string(), ec.message()));
  return {};
}

std::expected<bool, std::string> Autostart::is_enabled() const {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  return std::filesystem::exists(*path, ec);
}

}  // namespace app_lib::shell

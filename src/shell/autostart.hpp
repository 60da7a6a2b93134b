#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace app_lib::shell {

// Launch at login as an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<name>.desktop)
// that starts the program itself with no extra arguments; an entry kept as a link is
// written where the link leads.
class Autostart {
 public:
  Autostart(std::string app_name, std::filesystem::path executable);

  std::expected<void, std::string> enable();
  std::expected<void, std::string> disable();
  std::expected<bool, std::string> is_enabled() const;

 private:
  std::expected<std::filesystem::path, std::string> entry_path() const;

  std::string app_name_;
  std::filesystem::path executable_;
};

// Quotes a program path for the Exec key of a desktop entry.
std::string desktop_exec_quote(const std::string& path);

}  // namespace app_lib::shell

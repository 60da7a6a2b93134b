#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/events.hpp"

namespace app_lib::shell {

// URLs of the program's own schemes handed over by the system (as launch
// arguments) become "deep-link://new-url" events with the JSON array of the URLs.
class DeepLinks {
 public:
  DeepLinks(std::vector<std::string> schemes, EventBus& events);

  bool is_deep_link(std::string_view argument) const;
  // Picks the deep links out of a launch's arguments, keeps them as the current
  // ones and emits them; arguments of other kinds are left alone.
  void handle_arguments(std::span<const std::string> arguments);
  std::vector<std::string> current() const;

  // Makes the program the desktop's handler of its schemes: a desktop entry in
  // $XDG_DATA_HOME/applications and the default in $XDG_CONFIG_HOME/mimeapps.list, each
  // written where its links lead when a dotfile manager keeps it as a link.
  std::expected<void, std::string> register_handler(const std::string& app_name,
                                                    const std::filesystem::path& executable) const;

 private:
  std::vector<std::string> schemes_;
  EventBus& events_;
  mutable std::mutex mutex_;
  std::vector<std::string> current_;
};

// mimeapps.list text with `mime` defaulting to `desktop_file` in [Default Applications].
std::string with_default_application(std::string_view mimeapps, std::string_view mime,
                                     std::string_view desktop_file);

}  // namespace app_lib::shell

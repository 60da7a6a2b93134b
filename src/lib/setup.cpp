#include "lib/setup.hpp"

#include <memory>

#include "lib/app_state.hpp"
#include "lib/deep_link.hpp"
#include "shell/files.hpp"

namespace app_lib {

void setup(shell::App& app) {
  if (app.windows().exists("main")) (void)app.windows().show("main");
  app.events().listen("deep-link://new-url",
                      [&app](const std::string& payload) { on_deep_link(app, payload); });
  // No save runs yet: whatever a save left behind was cut short by a crash.
  if (auto dir = app.app_data_dir()) shell::remove_save_temporaries(*dir);
  app.state().manage(std::make_shared<AppState>());
}

void on_second_instance(shell::App&, std::span<const std::string>, const std::string&) {}

}  // namespace app_lib

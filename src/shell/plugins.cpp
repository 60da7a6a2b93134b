/*
 * Each plugin is a function that, run with the app, builds one shell service and puts it into the
 * app's managed state, where it is found by type. Arguments given to a plugin are captured until
 * then, while the configuration is read only when it runs. The registry keeps the first value of a
 * type, so a second run does not replace the service.
 */
#include "shell/plugins.hpp"

#include "runtime/log.hpp"
#include "runtime/task.hpp"
#include "shell/updater/service.hpp"

namespace app_lib::shell {

Plugin deep_links_plugin() {
  return [](App& app) {
    auto links = std::make_shared<DeepLinks>(app.config().deep_link_schemes, app.events());
    // A failed registration is only logged: the service is managed all the same, so its operations
    // keep answering.
    if (auto registered =
            links->register_handler(app.config().product_name, launcher_of(current_executable()));
        !registered) {
      runtime::log::logger("app_lib::shell::deep_links")->warn("{}", registered.error());
    }
    app.state().manage(links);
  };
}

Plugin autostart_plugin() {
  return [](App& app) {
    app.state().manage(
        std::make_shared<Autostart>(app.config().product_name, launcher_of(current_executable())));
  };
}

Plugin updater_plugin(std::filesystem::path executable) {
  return [executable = std::move(executable)](App& app) {
    updater::Settings settings;
    settings.endpoints = app.config().updater.endpoints;
    settings.public_key = app.config().updater.public_key;
    settings.current_version = app.config().version;
    settings.install_dir = package_folder_of(executable);
    // What an install cut short left behind; off the main thread, as it may be large.
    runtime::spawn(
        [dir = settings.install_dir](std::stop_token) { updater::remove_stale_staging(dir); });
    // The task above has its own copy of the folder, so the settings can be moved out here.
    app.state().manage(std::make_shared<updater::Service>(std::move(settings)));
  };
}

Plugin store_plugin(std::chrono::milliseconds autosave_delay) {
  return [autosave_delay](App& app) {
    // Both callbacks keep a reference to the app, so it must outlive the service and its autosave
    // thread.
    app.state().manage(
        std::make_shared<StoreService>([&app] { return app.app_data_dir(); },
                                       [&app](std::string_view name, const runtime::Json& payload) {
                                         (void)app.events().emit(name, payload);
                                       },
                                       autosave_delay));
  };
}

Plugin vault_plugin(vault::PasswordHash hash, int work_factor) {
  return [hash = std::move(hash), work_factor](App& app) {
    app.state().manage(std::make_shared<vault::Service>(
        hash, [&app] { return app.app_data_dir(); }, work_factor));
  };
}

}  // namespace app_lib::shell

/*
 * Routes page calls to the program's handler and keeps the startup steps that a Builder collects
 * until the application is there to receive them.
 */
#include "shell/app.hpp"

#include <fmt/format.h>

#include "runtime/utf8.hpp"
#include "shell/files.hpp"

namespace app_lib::shell {

void route_command(const CommandHandler& handler, App& app, Invocation invocation) {
  // An unset handler counts as not handled. One that returns false must leave `command` and
  // `respond` intact, since both are used below.
  if (handler && handler(app, invocation)) return;
  invocation.respond(
      std::unexpected(fmt::format("Command {} not found", runtime::excerpt(invocation.command))));
}

App::App(AppConfig config, Windows& windows) : config_(std::move(config)), windows_(windows) {}

std::expected<std::filesystem::path, std::string> App::app_data_dir() const {
  return shell::app_data_dir(config_.identifier);
}

Builder& Builder::plugin(Plugin plugin) {
  // Plugins add up, while the other setters replace the earlier value.
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::on_second_instance(SecondInstanceCallback callback) {
  second_instance_ = std::move(callback);
  return *this;
}

Builder& Builder::setup(std::function<void(App&)> setup) {
  setup_ = std::move(setup);
  return *this;
}

Builder& Builder::commands(CommandHandler handler) {
  commands_ = std::move(handler);
  return *this;
}

void Builder::apply_plugins(App& app) const {
  for (const auto& plugin : plugins_) plugin(app);
}

}  // namespace app_lib::shell

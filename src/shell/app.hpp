#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "runtime/json.hpp"
#include "shell/config.hpp"
#include "shell/events.hpp"
#include "shell/state.hpp"
#include "shell/windows.hpp"

namespace app_lib::shell {

class App;

using Reply = std::expected<runtime::Json, std::string>;

// One call of a program command from a page. `respond` may be called from any
// thread, once.
struct Invocation {
  std::string command;
  runtime::Json args;
  std::function<void(Reply)> respond;
};

// Handles the program's own commands; false when the name is not one of them.
using CommandHandler = std::function<bool(App&, Invocation&)>;

// Hands a call to the handler and answers it "Command {} not found" when not handled.
void route_command(const CommandHandler& handler, App& app, Invocation invocation);

// Registration of a shell service; runs when the application is built, in order.
using Plugin = std::function<void(App&)>;

// A later launch handed over to the running instance.
using SecondInstanceCallback =
    std::function<void(App&, std::span<const std::string> args, const std::string& cwd)>;

// What the running application offers the core: events, managed state (services
// are managed state too), windows and the application data folder.
class App {
 public:
  App(AppConfig config, Windows& windows);

  const AppConfig& config() const { return config_; }
  EventBus& events() { return events_; }
  StateRegistry& state() { return state_; }
  Windows& windows() { return windows_; }
  std::expected<std::filesystem::path, std::string> app_data_dir() const;

 private:
  AppConfig config_;
  Windows& windows_;
  EventBus events_;
  StateRegistry state_;
};

// Collects the services, the setup step and the command handler before the
// backend builds and runs the application.
class Builder {
 public:
  Builder& plugin(Plugin plugin);
  Builder& on_second_instance(SecondInstanceCallback callback);
  Builder& setup(std::function<void(App&)> setup);
  Builder& commands(CommandHandler handler);

  // Initialises the plugins on `app`, in their order.
  void apply_plugins(App& app) const;

  const SecondInstanceCallback& second_instance() const { return second_instance_; }
  const std::function<void(App&)>& setup_step() const { return setup_; }
  const CommandHandler& command_handler() const { return commands_; }

 private:
  std::vector<Plugin> plugins_;
  SecondInstanceCallback second_instance_;
  std::function<void(App&)> setup_;
  CommandHandler commands_;
};

}  // namespace app_lib::shell

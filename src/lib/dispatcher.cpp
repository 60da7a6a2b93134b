/*
 * Maps a command name and its JSON arguments to a C++ body and sends the result back as the reply.
 * The command list is parsed once into a table; the constructor makes one empty entry per row and
 * make_dispatcher fills in the bodies. A call finds its entry by name, then run_body reads the
 * arguments, runs the body and turns standard exceptions into error replies, inline or on a task.
 * The bodies that start and stop background work meet in the task slots of AppState.
 */
#include "lib/dispatcher.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "commands/audio/start.hpp"
#include "commands/audio/stop.hpp"
#include "commands/macos/audio_permission.hpp"
#include "commands/macos/browser_domains.hpp"
#include "commands/macos/controls.hpp"
#include "commands/macos/init.hpp"
#include "commands/macos/sessions.hpp"
#include "commands/reset.hpp"
#include "commands/stop.hpp"
#include "commands/theme.hpp"
#include "commands/vault.hpp"
#include "config/contracts.hpp"
#include "lib/app_state.hpp"
#include "runtime/task.hpp"
#include "shell/ipc.hpp"

namespace app_lib {
namespace {

// What a value is, in the words of the invalid-arguments error.
std::string describe(const runtime::Json& value) {
  switch (value.type()) {
    case runtime::Json::value_t::null:
      return "null";
    case runtime::Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.dump());
    case runtime::Json::value_t::number_integer:
    case runtime::Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case runtime::Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case runtime::Json::value_t::array:
      return "sequence";
    case runtime::Json::value_t::object:
      return "map";
    // A text would land here too, but read_args asks only about values that are not texts.
    default:
      return "value";
  }
}

// The throw happens while the table is first built, so a bad entry surfaces when a Dispatcher is
// constructed and not at the call of that command.
Runs runs_of(const std::string& text) {
  if (text == "task") return Runs::task;
  if (text == "main_thread") return Runs::main_thread;
  throw std::invalid_argument("commands.json: unknown `runs` value " + text);
}

shell::Reply run_body(const CommandSpec& spec, const Body& body, shell::App& app,
                      const runtime::Json& json) {
  // Arguments are read before the body is looked at, so a malformed call to an unbound command
  // reports the argument error.
  auto args = read_args(spec, json);
  if (!args) return std::unexpected(args.error());
  if (!body) return std::unexpected(fmt::format("command {} is not available", spec.name));
  // No exception may cross into the shell's reply: it becomes the error text.
  try {
    return body(app, *args);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
  // Built on the first call and constant afterwards. Dispatcher entries and running tasks hold
  // pointers into this vector, so it must not grow or be rebuilt.
  static const std::vector<CommandSpec> table = [] {
    std::vector<CommandSpec> specs;
    const auto list = runtime::Json::parse(config::contracts::COMMANDS_JSON);
    for (const auto& entry : list.at("commands")) {
      specs.push_back({entry.at("name").get<std::string>(),
                       entry.at("args").get<std::vector<std::string>>(),
                       runs_of(entry.at("runs").get<std::string>())});
    }
    return specs;
  }();
  return table;
}

std::expected<Args, std::string> read_args(const CommandSpec& spec, const runtime::Json& args) {
  Args values;
  for (auto key : spec.args) {
    auto invalid = [&](const std::string& reason) {
      return std::unexpected(shell::invalid_args_error(key, spec.name, reason));
    };
    // Arguments that are not an object count as having no keys: a command without arguments
    // accepts them, and any other reports its first key as missing.
    auto it = args.is_object() ? args.find(key) : args.end();
    if (it == args.end()) {
      return invalid(fmt::format("command {} missing required key {}", spec.name, key));
    }
    // Nothing is converted: the number 5 gives "invalid type: integer `5`, expected a string", and
    // null is refused in the same way.
    if (!it->is_string()) {
      return invalid(fmt::format("invalid type: {}, expected a string", describe(*it)));
    }
    values.push_back(it->get<std::string>());
  }
  return values;
}

Dispatcher::Dispatcher() {
  // Each entry starts with an empty body. Copies of the dispatcher stay valid because the pointers
  // lead to the static table, not into the dispatcher.
  for (const auto& spec : command_table()) entries_.push_back({&spec, nullptr});
}

bool Dispatcher::set_body(std::string_view name, Body body) {
  for (auto& entry : entries_) {
    if (entry.spec->name == name) {
      // Binding a name again replaces its earlier body.
      entry.body = std::move(body);
      return true;
    }
  }
  return false;
}

std::vector<std::string_view> Dispatcher::unbound() const {
  std::vector<std::string_view> names;
  for (const auto& entry : entries_) {
    if (!entry.body) names.push_back(entry.spec->name);
  }
  return names;
}

bool Dispatcher::operator()(shell::App& app, shell::Invocation& call) const {
  for (const auto& entry : entries_) {
    if (entry.spec->name != call.command) continue;
    // The reply is sent before this returns, so a slow body here holds up the calling thread.
    if (entry.spec->runs == Runs::main_thread) {
      call.respond(run_body(*entry.spec, entry.body, app, call.args));
      return true;
    }
    // Nothing keeps the handle: the task runs to its reply and nobody aborts it.
    runtime::spawn([&app, spec = entry.spec, body = entry.body, args = std::move(call.args),
                    respond = std::move(call.respond)](std::stop_token) {
      // The body was copied and the arguments and responder were moved into this closure, so the
      // task needs neither the dispatcher nor the call. `app` is held by reference and must
      // outlive the task.
      respond(run_body(*spec, body, app, args));
    });
    return true;
  }
  // Nothing has been moved out of the call and no reply was sent, so the caller still has it
  // whole.
  return false;
}

// Names must match the table exactly, because set_body binds nothing for an unknown one; unbound()
// lists the commands left without a body. Indexing `args` below relies on the table listing at
// least that many arguments for the command, since read_args returns one value per listed key.
Dispatcher make_dispatcher() {
  Dispatcher dispatcher;
  dispatcher.set_body("reset_app_data", [](shell::App& app, const Args&) -> shell::Reply {
    auto reset = commands::reset::reset_app_data(app);
    if (!reset) return std::unexpected(reset.error());
    return nullptr;
  });

  namespace macos = commands::macos;
  dispatcher.set_body("init_music", [](shell::App& app, const Args& args) {
    // The setup step registers AppState, so this body and the others that use a slot depend on it
    // having run.
    return macos::init::init_music(app, app.state().get<AppState>().music_task, args[0]);
  });
  dispatcher.set_body("stop_music", [](shell::App& app, const Args&) -> shell::Reply {
    return commands::stop::stop_music(app.state().get<AppState>().music_task);
  });
  dispatcher.set_body("list_available_sessions", [](shell::App&, const Args&) -> shell::Reply {
    return macos::sessions::to_json(macos::sessions::list_available_sessions());
  });
  dispatcher.set_body("list_browser_domains", [](shell::App&, const Args& args) -> shell::Reply {
    auto domains = macos::browser_domains::list_browser_domains(args[0]);
    if (!domains) return std::unexpected(domains.error());
    return macos::sessions::to_json(*domains);
  });
  using macos::controls::Action;
  for (auto [name, action] :
       {std::pair{"previous_music", Action::previous}, std::pair{"next_music", Action::next},
        std::pair{"play_music", Action::play}, std::pair{"pause_music", Action::pause}}) {
    // `action` is captured by value because the loop variable is gone by the time a command runs.
    dispatcher.set_body(name, [action](shell::App&, const Args& args) -> shell::Reply {
      macos::controls::playback(action, args[0]);
      return nullptr;
    });
  }
  dispatcher.set_body("pause_native_providers", [](shell::App&, const Args&) -> shell::Reply {
    macos::controls::pause_native_providers();
    return nullptr;
  });
  dispatcher.set_body("request_accessibility_permission",
                      [](shell::App&, const Args&) -> shell::Reply {
                        return macos::controls::request_accessibility_permission();
                      });
  dispatcher.set_body("start_audio_capture", [](shell::App& app, const Args& args) {
    return commands::audio::start::start_audio_capture(app, app.state().get<AppState>().audio_task,
                                                       args[0]);
  });
  dispatcher.set_body("stop_audio_capture", [](shell::App& app, const Args&) -> shell::Reply {
    commands::audio::stop::stop_audio_capture(app.state().get<AppState>().audio_task);
    return nullptr;
  });
  dispatcher.set_body("open_audio_capture_settings", [](shell::App&, const Args&) -> shell::Reply {
    auto opened = macos::audio_permission::open_audio_capture_settings();
    if (!opened) return std::unexpected(opened.error());
    return nullptr;
  });
  dispatcher.set_body("reset_vault", [](shell::App& app, const Args&) -> shell::Reply {
    auto reset = commands::vault::reset_vault(app);
    if (!reset) return std::unexpected(reset.error());
    return nullptr;
  });
  dispatcher.set_body("get_theme_store", [](shell::App& app, const Args&) {
    return commands::theme::get_theme_store(app);
  });
  dispatcher.set_body("save_theme_store", [](shell::App& app, const Args& args) {
    // The positions follow the table's argument order, which must be slug, variant id, view. All
    // three are texts, so a changed order would still compile and store them in the wrong fields.
    return commands::theme::save_theme_store(app, args[0], args[1], args[2]);
  });
  return dispatcher;
}

}  // namespace app_lib

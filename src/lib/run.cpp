/*
 * Assembles the application from its plugins, setup step and commands, then hands it with the
 * built configuration to the GTK shell and returns the status that comes back.
 */
#include "lib/run.hpp"

#include <cstdio>

#include "config/builtin.hpp"
#include "lib/dispatcher.hpp"
#include "lib/setup.hpp"
#include "lib/startup.hpp"
#include "runtime/log.hpp"
#include "security/password_hash.hpp"
#include "shell/gtk/run.hpp"
#include "shell/plugins.hpp"

namespace app_lib {

int run(int argc, char** argv) {
  runtime::log::init_from_env();

  // Services are initialised in this order when the application is built.
  shell::Builder builder;
  // make_dispatcher() runs while this chain is evaluated, so a command list that cannot be parsed
  // throws here, before the event loop starts.
  builder.on_second_instance(on_second_instance)
      .plugin(shell::deep_links_plugin())
      .plugin(shell::autostart_plugin())
      .plugin(shell::updater_plugin(shell::current_executable()))
      .plugin(shell::store_plugin())
      .plugin(shell::vault_plugin(
          {security::hash_password_with_machine_id, security::hash_password_with_fallback_id}))
      .setup(setup)
      .commands(make_dispatcher());

  auto context = build_context_on_thread(config::build_context);

  auto status = shell::gtk::run(builder, std::move(context), argc, argv);
  // An error means no exit status came back, so the message goes to standard error and the result
  // is 1.
  if (!status) {
    std::fprintf(stderr, "error while running the application: %s\n", status.error().c_str());
    return 1;
  }
  return *status;
}

}  // namespace app_lib

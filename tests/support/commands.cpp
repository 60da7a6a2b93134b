/*
 * Turns the dispatcher's callback reply into a blocking call for tests: the reply handler fulfils
 * a promise while the caller waits on its future.
 */
#include "support/commands.hpp"

#include <chrono>
#include <future>
#include <memory>

#include "lib/dispatcher.hpp"

namespace test {

app_lib::shell::Reply call_command(app_lib::shell::App& app, const std::string& name,
                                   app_lib::runtime::Json args) {
  static const app_lib::Dispatcher dispatcher = app_lib::make_dispatcher();
  // The handler shares ownership of the promise, so a reply that comes after the wait has given up
  // still finds a live object to set.
  auto promise = std::make_shared<std::promise<app_lib::shell::Reply>>();
  auto future = promise->get_future();
  app_lib::shell::route_command(
      [](app_lib::shell::App& a, app_lib::shell::Invocation& i) { return dispatcher(a, i); }, app,
      {name, std::move(args),
       [promise](app_lib::shell::Reply r) { promise->set_value(std::move(r)); }});
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    return std::unexpected(std::string("no reply within 10 s"));
  }
  return future.get();
}

}  // namespace test

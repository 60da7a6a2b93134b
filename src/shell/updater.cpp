/*
 * Registers two page operations that work on one updater service kept in the application's state.
 * The check asks the service for an update, leaves it held there and answers with a resource id;
 * the install takes that id back, looks up the held update and runs it while events go to the
 * calling window. Handlers look up the service and test the arguments, and a spawned task then
 * does the slow work and owns the responder. A page must therefore check before it can install.
 */
#include "shell/updater.hpp"

#include <fmt/format.h>

#include "runtime/log.hpp"
#include "runtime/task.hpp"
#include "shell/updater/service.hpp"

namespace app_lib::shell {
namespace {

runtime::Json optional_json(const std::optional<std::string>& text) {
  return text ? runtime::Json(*text) : runtime::Json(nullptr);
}

// Managed state lives as long as the application, so tasks may keep the pointer.
std::expected<updater::Service*, std::string> updater_service(App& app) {
  // A service that was not put into the state gives null here, which becomes an ordinary error
  // answer to the page instead of a crash.
  auto* service = app.state().try_get<updater::Service>();
  if (service == nullptr) return std::unexpected(std::string("the updater service is not running"));
  return service;
}

}  // namespace

void add_updater_operations(Operations& ops) {
  ops.add("updater|check", [](App& app, OperationCall call) {
    auto service = updater_service(app);
    if (!service) return call.respond(std::unexpected(service.error()));
    // The responder is moved into the task, so the handler must not answer after this point.
    runtime::spawn([service = *service, respond = std::move(call.respond)](std::stop_token) {
      auto update = service->check();
      if (!update) return respond(std::unexpected(update.error()));
      // The result has two layers: the outer one holds an error, the inner one is empty when there
      // is nothing newer. In that case the held update is dropped too, so an id from an earlier
      // check stops working.
      if (!*update) {
        service->forget_held();
        return respond(nullptr);
      }
      const auto& u = **update;
      runtime::Json reply = {{"available", true},
                             {"currentVersion", u.current_version},
                             {"version", u.version},
                             {"date", optional_json(u.date)},
                             {"body", optional_json(u.body)}};
      reply["rid"] = service->hold(u);
      respond(reply);
    });
  });

  ops.add("updater|download_and_install", [](App& app, OperationCall call) {
    auto service = updater_service(app);
    if (!service) return call.respond(std::unexpected(service.error()));
    auto rid = call.args.find("rid");
    // A missing, negative or textual `rid` stops here, so both reads of the number below can rely
    // on its type.
    if (rid == call.args.end() || !rid->is_number_unsigned()) {
      return call.respond(
          std::unexpected(std::string("argument `rid` must be an update's resource id")));
    }
    auto update = (*service)->held(rid->get<std::uint64_t>());
    if (!update) {
      return call.respond(
          std::unexpected(fmt::format("no update with resource id {}", rid->get<std::uint64_t>())));
    }
    auto channel = text_or(call.args, "channel", "");
    runtime::spawn([&app, service = *service, update = std::move(*update), channel,
                    label = call.label, respond = std::move(call.respond)](std::stop_token) {
      // Sent from this task in order; the reply comes after the last of them.
      auto send = [&](const char* event, runtime::Json data) {
        (void)app.events().emit_to(
            label, "updater://download",
            runtime::Json{{"channel", channel}, {"event", event}, {"data", std::move(data)}});
      };
      auto installed = service->download_and_install(update, [&](const updater::DownloadEvent& e) {
        using Kind = updater::DownloadEvent::Kind;
        switch (e.kind) {
          case Kind::started:
            // An unknown length is sent as null, which a page can tell apart from a length of 0.
            send("Started", {{"contentLength", e.content_length ? runtime::Json(*e.content_length)
                                                                : runtime::Json(nullptr)}});
            break;
          case Kind::progress:
            send("Progress", {{"chunkLength", e.chunk_length}});
            break;
          case Kind::finished:
            send("Finished", runtime::Json::object());
            break;
        }
      });
      if (!installed) {
        // The kind goes before the rejection, which keeps the shell's own text.
        send("Failed", {{"kind", updater::name_of(installed.error().kind)}});
        return respond(std::unexpected(installed.error().message));
      }
      runtime::log::logger("app_lib::shell::updater")->info("install answered to {}", label);
      respond(nullptr);
    });
  });
}

}  // namespace app_lib::shell

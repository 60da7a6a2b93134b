#include "shell/ipc.hpp"

#include <fmt/format.h>

#include "runtime/utf8.hpp"
#include "shell/permissions.hpp"

namespace app_lib::shell {

void Operations::add(std::string name, Operation operation) {
  operations_.insert_or_assign(std::move(name), std::move(operation));
}

const Operation* Operations::find(std::string_view name) const {
  auto it = operations_.find(name);
  return it == operations_.end() ? nullptr : &it->second;
}

IpcRouter::IpcRouter(App& app, CommandHandler commands, Operations operations)
    : app_(app), commands_(std::move(commands)), operations_(std::move(operations)) {}

void IpcRouter::handle(const std::string& label, std::string_view message,
                       std::function<void(Reply)> respond) const {
  auto invalid = [&](std::string_view why) {
    respond(std::unexpected(fmt::format("invalid message: {}", why)));
  };
  auto json = runtime::Json::parse(message, nullptr, false);
  if (json.is_discarded()) return invalid("not JSON");
  if (!json.is_object()) return invalid("not a JSON object");
  auto cmd = json.find("cmd");
  if (cmd == json.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return invalid("`cmd` must be a non-empty text");
  }
  runtime::Json args = runtime::Json::object();
  if (auto it = json.find("args"); it != json.end()) {
    if (!it->is_object()) return invalid("`args` must be an object");
    args = std::move(*it);
  }
  const std::string& name = cmd->get_ref<const std::string&>();

  auto bar = name.find('|');
  if (bar == std::string::npos) {
    route_command(commands_, app_, {name, std::move(args), std::move(respond)});
    return;
  }
  if (!is_allowed(app_.config().capability, label, std::string_view(name).substr(0, bar),
                  std::string_view(name).substr(bar + 1))) {
    respond(std::unexpected(
        fmt::format("{} not allowed in window `{}`", runtime::excerpt(name), label)));
    return;
  }
  const Operation* operation = operations_.find(name);
  if (operation == nullptr) {
    respond(std::unexpected(
        fmt::format("{} is not supported on this platform", runtime::excerpt(name))));
    return;
  }
  (*operation)(app_, {label, std::move(args), std::move(respond)});
}

std::expected<std::string, std::string> text_arg(const runtime::Json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) {
    return std::unexpected(fmt::format("argument `{}` must be a text", key));
  }
  return it->get<std::string>();
}

std::string text_or(const runtime::Json& args, std::string_view key, std::string fallback) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

}  // namespace app_lib::shell

/*
 * Takes one JSON message from a page, checks its shape, and sends it either to the program's
 * command handler or to a registered shell operation. The choice rests on the name in `cmd`: one
 * without a bar is a command, one with a bar must pass the window's permission check and then be
 * found in the operations table. Refusals go back through the same `respond` callback that a
 * routed call takes with it, so each path through the router either answers or hands the callback
 * on. The argument readers serve operations once they have been called.
 */
#include "shell/ipc.hpp"

#include <fmt/format.h>

#include "runtime/utf8.hpp"
#include "shell/permissions.hpp"

namespace app_lib::shell {
namespace {

// A message of ours nests only in its arguments: when one of them is too deep, say which
// and whose, as for any other invalid argument.
std::string too_deep(const runtime::JsonRefusal& refusal) {
  const auto& outline = refusal.outline;
  auto cmd = outline.is_object() ? outline.find("cmd") : outline.end();
  // The path needs two steps for an argument to be named: `args`, `filter`, `0` blames `filter`,
  // while a path of `args` alone falls through to the general message.
  if (cmd != outline.end() && cmd->is_string() && refusal.path.size() >= 2 &&
      refusal.path[0] == "args") {
    return invalid_args_error(refusal.path[1], cmd->get_ref<const std::string&>(), refusal.reason);
  }
  return fmt::format("invalid message: {}", refusal.reason);
}

}  // namespace

std::string invalid_args_error(std::string_view key, std::string_view command,
                               std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", runtime::excerpt(key),
                     runtime::excerpt(command), reason);
}

void Operations::add(std::string name, Operation operation) {
  // Adding a name a second time replaces the earlier operation.
  operations_.insert_or_assign(std::move(name), std::move(operation));
}

// The pointer refers into the map and is null for an unknown name.
const Operation* Operations::find(std::string_view name) const {
  auto it = operations_.find(name);
  return it == operations_.end() ? nullptr : &it->second;
}

IpcRouter::IpcRouter(App& app, CommandHandler commands, Operations operations)
    : app_(app), commands_(std::move(commands)), operations_(std::move(operations)) {}

void IpcRouter::handle(const std::string& label, std::string_view message,
                       std::function<void(Reply)> respond) const {
  // Holds `respond` by reference, so it may be used only before `respond` is moved into a call.
  auto invalid = [&](std::string_view why) {
    respond(std::unexpected(fmt::format("invalid message: {}", why)));
  };
  auto parsed = runtime::parse_outside(message);
  if (!parsed && parsed.error().too_deep) return respond(std::unexpected(too_deep(parsed.error())));
  if (!parsed) return invalid("not JSON");
  runtime::Json& json = *parsed;
  if (!json.is_object()) return invalid("not a JSON object");
  auto cmd = json.find("cmd");
  if (cmd == json.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return invalid("`cmd` must be a non-empty text");
  }
  // A message without `args` is routed with an empty object, so lookups by key still work.
  runtime::Json args = runtime::Json::object();
  if (auto it = json.find("args"); it != json.end()) {
    if (!it->is_object()) return invalid("`args` must be an object");
    args = std::move(*it);
  }
  // Still valid after the move above, which empties only the value of `args`.
  const std::string& name = cmd->get_ref<const std::string&>();

  // Only the first bar splits: `a|b|c` is service `a`, operation `b|c`.
  auto bar = name.find('|');
  if (bar == std::string::npos) {
    route_command(commands_, app_, {name, std::move(args), std::move(respond)});
    return;
  }
  // Checked before the lookup, so a window without permission gets the same refusal whether or not
  // the operation exists.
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

// A value of another type gives the fallback too, without an error; an empty text is kept.
std::string text_or(const runtime::Json& args, std::string_view key, std::string fallback) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

}  // namespace app_lib::shell

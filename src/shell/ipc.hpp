#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace app_lib::shell {

// One call of a shell operation from the page in window `label`.
struct OperationCall {
  std::string label;
  runtime::Json args;
  std::function<void(Reply)> respond;  // once, from any thread
};

// Runs on the main thread; may respond later.
using Operation = std::function<void(App&, OperationCall)>;

// The implemented shell operations by "service|operation".
class Operations {
 public:
  void add(std::string name, Operation operation);
  const Operation* find(std::string_view name) const;

 private:
  std::map<std::string, Operation, std::less<>> operations_;
};

// Turns one message of a page into a program command or a shell operation.
// A message is the JSON text {"cmd": NAME, "args": {...}}; NAME "service|operation"
// is a shell operation, checked against the permission table for the window.
class IpcRouter {
 public:
  IpcRouter(App& app, CommandHandler commands, Operations operations);

  void handle(const std::string& label, std::string_view message,
              std::function<void(Reply)> respond) const;

 private:
  App& app_;
  CommandHandler commands_;
  Operations operations_;
};

// The invalid-arguments error of a command or operation: which argument, whose, and why.
std::string invalid_args_error(std::string_view key, std::string_view command,
                               std::string_view reason);

// Reads an argument of a shell operation; the error says which and why.
std::expected<std::string, std::string> text_arg(const runtime::Json& args, std::string_view key);

// An optional text argument.
std::string text_or(const runtime::Json& args, std::string_view key, std::string fallback);

}  // namespace app_lib::shell

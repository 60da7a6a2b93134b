#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace app_lib {

enum class Runs { task, main_thread };

struct CommandSpec {
  std::string name;
  std::vector<std::string> args;  // all required texts, read in this order
  Runs runs;
};

// The program's 17 commands, as config/commands.json lists them.
const std::vector<CommandSpec>& command_table();

// Argument values in the order of the command's table entry.
using Args = std::vector<std::string>;
using Body = std::function<shell::Reply(shell::App&, const Args&)>;

// Reads the arguments of `spec` from a call's JSON object; the error is the
// shell's invalid-arguments text.
std::expected<Args, std::string> read_args(const CommandSpec& spec, const runtime::Json& args);

// Matches names exactly, runs task commands each on its own thread and the
// others inline, and sends each reply once.
class Dispatcher {
 public:
  Dispatcher();

  // Binds the body of a command of the table; false for a name outside it.
  bool set_body(std::string_view name, Body body);
  // The commands of the table that have no body yet.
  std::vector<std::string_view> unbound() const;

  bool operator()(shell::App& app, shell::Invocation& call) const;

 private:
  struct Entry {
    const CommandSpec* spec;
    Body body;
  };
  std::vector<Entry> entries_;
};

// The dispatcher with every command body the program has.
Dispatcher make_dispatcher();

}  // namespace app_lib

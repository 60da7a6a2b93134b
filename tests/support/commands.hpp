#pragma once

#include <string>

#include "shell/app.hpp"

namespace test {

// Calls a command of the program's own dispatcher, as a page would, and waits
// (at most 10 s) for its reply.
shell::Reply call_command(shell::App& app, const std::string& name,
                          runtime::Json args = runtime::Json::object());

}  // namespace test

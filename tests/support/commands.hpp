#pragma once

#include <string>

#include "shell/app.hpp"

namespace test {

// Calls a command of the program's own dispatcher, as a page would, and waits
// (at most 10 s) for its reply.
app_lib::shell::Reply call_command(app_lib::shell::App& app, const std::string& name,
                                   app_lib::runtime::Json args = app_lib::runtime::Json::object());

}  // namespace test

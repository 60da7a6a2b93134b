#pragma once

#include <span>
#include <string>

#include "shell/app.hpp"

namespace app_lib {

// Runs once on the main thread when the event loop is ready: shows `main`,
// subscribes the deep-link listener and registers AppState.
void setup(shell::App& app);

// A later launch handed over by the single-instance guard: nothing to do.
void on_second_instance(shell::App& app, std::span<const std::string> args, const std::string& cwd);

}  // namespace app_lib

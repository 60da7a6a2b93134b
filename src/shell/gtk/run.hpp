#pragma once

#include <expected>
#include <string>

#include "shell/app.hpp"
#include "shell/config.hpp"

namespace app_lib::shell::gtk {

// Builds the GTK application from the registrations and the context and runs
// its event loop; the result is the exit status.
std::expected<int, std::string> run(const Builder& builder, Context context, int argc, char** argv);

}  // namespace app_lib::shell::gtk

#pragma once

#include "shell/ipc.hpp"

namespace app_lib::shell {

// The shell operations that need no window system: application information,
// launch at login, deep links, events, the URL opener, the operating system,
// paths, the key-value stores and the vault.
void add_core_operations(Operations& operations);

}  // namespace app_lib::shell

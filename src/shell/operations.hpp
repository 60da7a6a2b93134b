#pragma once

#include <chrono>

#include "runtime/child_process.hpp"
#include "shell/ipc.hpp"

namespace app_lib::shell {

// How long the URL opener waits for the desktop's opener, which tests shorten.
struct OperationLimits {
  std::chrono::steady_clock::duration opener = runtime::kChildTimeLimit;
};

// The shell operations that need no window system: application information,
// launch at login, deep links, events, the URL opener, the operating system,
// paths, the key-value stores and the vault.
void add_core_operations(Operations& operations, const OperationLimits& limits = {});

}  // namespace app_lib::shell

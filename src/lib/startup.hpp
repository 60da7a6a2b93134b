#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "shell/config.hpp"

namespace app_lib {

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

using ContextBuilder = std::function<std::expected<shell::Context, std::string>()>;

// Builds the context on a thread of its own with a stack of `stack_size` bytes
// and waits for it. The process ends when the thread cannot be created
// ("unable to create thread with 8MiB stack") or building fails (status 101).
shell::Context build_context_on_thread(const ContextBuilder& build,
                                       std::size_t stack_size = kContextStackSize);

}  // namespace app_lib

#include "commands/stop.hpp"

#include <cstdio>

namespace app_lib::commands::stop {

std::string stop_music(runtime::TaskSlot& slot) {
  auto handle = slot.lock();
  if (!handle->has_value()) return "No task was running.";
  // Flushed at once: a pipe would otherwise hold the line in the buffer.
  std::fputs("stop music\n", stdout);
  std::fflush(stdout);
  (*handle)->abort();
  handle->reset();
  return "Task stopped.";
}

}  // namespace app_lib::commands::stop

#pragma once

#include "runtime/task.hpp"

namespace app_lib {

// The core's shared state: one slot per background task.
struct AppState {
  runtime::TaskSlot music_task;  // now-playing polling
  runtime::TaskSlot audio_task;  // spectrum emitter
};

}  // namespace app_lib

/*
 * Runs the body on a detached thread; the stop state and finished flag are shared, so they outlive
 * whichever side ends first.
 */
#include "runtime/task.hpp"

#include <thread>

namespace app_lib::runtime {

TaskHandle spawn(std::function<void(std::stop_token)> body) {
  TaskHandle handle;
  handle.finished_ = std::make_shared<std::atomic_bool>(false);
  std::thread([body = std::move(body), token = handle.stop_.get_token(),
               finished = handle.finished_] {
    body(token);
    finished->store(true);
  }).detach();
  return handle;
}

}  // namespace app_lib::runtime

#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace app_lib::runtime {

// Handle of a background task running on its own thread. Aborting requests a
// stop, which takes effect at the task's next wait; dropping the handle never
// joins, so neither aborting nor dropping ever blocks.
class TaskHandle {
 public:
  void abort() noexcept { stop_.request_stop(); }
  bool is_finished() const noexcept { return finished_ && finished_->load(); }

 private:
  friend TaskHandle spawn(std::function<void(std::stop_token)> body);
  std::stop_source stop_;
  std::shared_ptr<std::atomic_bool> finished_;
};

TaskHandle spawn(std::function<void(std::stop_token)> body);

// A slot holding at most one task handle, locked for the whole body of the
// command that starts or stops its task.
class TaskSlot {
 public:
  class Guard {
   public:
    explicit Guard(TaskSlot& slot) : lock_(slot.mutex_), handle_(slot.handle_) {}
    std::optional<TaskHandle>& operator*() { return handle_; }
    std::optional<TaskHandle>* operator->() { return &handle_; }

   private:
    std::unique_lock<std::mutex> lock_;
    std::optional<TaskHandle>& handle_;
  };

  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  std::optional<TaskHandle> handle_;
};

}  // namespace app_lib::runtime

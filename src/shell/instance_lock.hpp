#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace app_lib::shell {

// A lock file held for the life of the running instance. It backs the session
// bus's guard: without a bus, a second launch still finds the first one here.
class InstanceLock {
 public:
  enum class Failure { held, unavailable };
  struct Error {
    Failure failure;
    std::string message;
  };

  // Takes the lock at `path`, creating the file (mode 0600) and its folder.
  // `held` when another process has it; `unavailable` when it cannot be taken at all.
  static std::expected<InstanceLock, Error> acquire(const std::filesystem::path& path);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

// `instance.lock` in the application's data folder: the lock guards the stores and the vault,
// so it lives where they do, whatever runtime or cache folder a launch was given.
std::expected<std::filesystem::path, std::string> instance_lock_path(std::string_view identifier);

}  // namespace app_lib::shell

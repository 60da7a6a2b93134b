#include "shell/instance_lock.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include "runtime/os_error.hpp"
#include "shell/files.hpp"

namespace app_lib::shell {

std::expected<InstanceLock, InstanceLock::Error> InstanceLock::acquire(
    const std::filesystem::path& path) {
  auto unavailable = [&](int error) {
    return std::unexpected(
        Error{Failure::unavailable,
              fmt::format("cannot lock {}: {}", path.string(), runtime::os_error(error))});
  };
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // Close-on-exec: a child never holds the lock, and a restart in place gives it back.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return unavailable(errno);
  // flock belongs to the open file, so it ends with the process however it ends.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    if (error == EINTR) continue;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      return std::unexpected(Error{Failure::held, fmt::format("{} is held", path.string())});
    }
    return unavailable(error);
  }
  return InstanceLock(fd);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::filesystem::path, std::string> instance_lock_path(std::string_view identifier) {
  const std::string name = fmt::format("{}.lock", identifier);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/') {
    return std::filesystem::path(runtime) / name;
  }
  auto cache = user_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  return *cache / name;
}

}  // namespace app_lib::shell

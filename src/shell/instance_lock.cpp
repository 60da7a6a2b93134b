#include "shell/instance_lock.hpp"

#include <cerrno>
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
  auto data = app_data_dir(identifier);
  if (!data) return std::unexpected(data.error());
  return *data / "instance.lock";
}

}  // namespace app_lib::shell

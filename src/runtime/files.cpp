/*
 * Reads a whole file into a string through POSIX calls, keeping a missing file apart from one that
 * cannot be read.
 */
#include "runtime/files.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "runtime/os_error.hpp"

namespace app_lib::runtime {

std::expected<std::string, std::string> read_file(const std::filesystem::path& path, bool& absent) {
  absent = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      absent = true;
      return std::string();
    }
    return std::unexpected(fmt::format("cannot read {}: {}", path.string(), os_error(errno)));
  }
  std::string content;
  char buffer[16384];
  // Short reads are appended until read returns 0; EINTR matches no branch, so the loop simply
  // tries again.
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Saved first, since close may overwrite errno before the message is built.
      int error = errno;
      ::close(fd);
      return std::unexpected(fmt::format("cannot read {}: {}", path.string(), os_error(error)));
    }
  }
  ::close(fd);
  return content;
}

}  // namespace app_lib::runtime

/*
 * Writes, replaces and deletes the program's files, and finds the user's base folders from the
 * environment. Writes go to a temporary beside the target, are flushed and then renamed over it;
 * `write_file_through_links` first follows links to the real target and then takes the same path.
 * Temporaries that an interrupted save left behind are known by their names alone, so
 * `saved_file_of_temporary` has to match the way names are built when saving. Failures come back
 * as text rather than exceptions where a function returns `std::expected`.
 */
#include "shell/files.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "runtime/os_error.hpp"

namespace app_lib::shell {
namespace {

using runtime::os_error;

// An XDG base folder from its variable (used only when absolute), else HOME + fallback.
std::expected<std::filesystem::path, std::string> xdg_dir(const char* variable,
                                                          const char* fallback) {
  // An empty or relative value counts as unset. With HOME=/home/u the data folder is then
  // /home/u/.local/share.
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return std::filesystem::path(value);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    return std::unexpected(std::string("unknown path: the home directory is not set"));
  }
  return std::filesystem::path(home) / fallback;
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    // A write may take only part of the data or be interrupted by a signal, so the loop goes on
    // with whatever is left.
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view content) {
  std::error_code ec;
  const auto folder = path.parent_path();
  // A bare file name has no parent path, and creating an empty path would fail. Folders that exist
  // already are no error.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec)
    return std::unexpected(fmt::format("cannot create {}: {}", folder.string(), ec.message()));

  // The temporary sits beside the target because a rename is atomic only within one file system.
  // `mkstemp` replaces the six X in place, so `temp` holds the real name afterwards.
  std::string temp = path.string() + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0)
    return std::unexpected(fmt::format("cannot write {}: {}", path.string(), os_error(errno)));
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  bool ok = write_all(fd, content) && ::fsync(fd) == 0;
  // Saved before `close` and `unlink` can overwrite errno. It is read only when `ok` is false.
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return std::unexpected(fmt::format("cannot write {}: {}", path.string(), os_error(error)));
  }
  // Make the rename itself durable.
  if (int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::expected<void, std::string> write_file_through_links(const std::filesystem::path& path,
                                                          std::string_view content) {
  // The system's own bound on a chain of links; a loop ends there.
  constexpr int kMaxLinks = 40;
  std::filesystem::path target = path;
  for (int links = 0;; ++links) {
    std::error_code ec;
    // `symlink_status` looks at the link itself. A path that does not exist is no link, so a link
    // to a missing file ends the walk there and that file gets created.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) break;
    // `links` counts the links already followed: 40 are allowed, and finding a 41st gives the
    // error.
    if (links == kMaxLinks) {
      return std::unexpected(fmt::format("cannot write {}: {}", path.string(), os_error(ELOOP)));
    }
    auto next = std::filesystem::read_symlink(target, ec);
    if (ec) {
      return std::unexpected(
          fmt::format("cannot write {}: {}", path.string(), os_error(ec.value())));
    }
    // A relative link names a file beside the link itself.
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return write_file_atomically(target, content);
}

std::expected<void, std::string> remove_file(const std::filesystem::path& path) {
  // `unlink` refuses folders, while `std::filesystem::remove` would delete an empty one.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(os_error(errno));
}

// The result is a view into `name`, so it must not outlive the caller's string.
std::optional<std::string_view> saved_file_of_temporary(std::string_view name) {
  // `file` + "." + `length` characters that `is_char` accepts.
  auto split = [&](std::size_t length, auto is_char) -> std::optional<std::string_view> {
    // The 2 stands for the dot and at least one character before it: with a length of 6,
    // "a.123456" has just enough.
    if (name.size() < length + 2 || name[name.size() - length - 1] != '.') return std::nullopt;
    if (!std::ranges::all_of(name.substr(name.size() - length), is_char)) return std::nullopt;
    return name.substr(0, name.size() - length - 1);
  };
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  // An empty optional equals no text, so a failed split falls through to the next pattern.
  if (auto file = split(12, hex); file == "vault.hold") return file;
  // More than 5 characters means something stands before ".json": "settings.json.aB3xYz" gives
  // "settings.json", while ".json.aB3xYz" gives nothing.
  if (auto file = split(6, alnum); file && file->size() > 5 && file->ends_with(".json")) {
    return file;
  }
  return std::nullopt;
}

void remove_save_temporaries(const std::filesystem::path& dir, std::string_view of_file) {
  std::error_code ec;
  // A folder that cannot be opened gives an empty iteration, so there is simply nothing to delete.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::error_code type_ec;
    // `is_regular_file` follows links, so links have to be ruled out separately.
    if (entry.is_symlink(type_ec) || !entry.is_regular_file(type_ec)) continue;
    // Keeps the text alive for `file`, which points into it.
    const std::string name = entry.path().filename().native();
    auto file = saved_file_of_temporary(name);
    // A temporary that cannot be deleted does not stop the others from being removed.
    if (file && (of_file.empty() || *file == of_file)) (void)remove_file(entry.path());
  }
}

std::expected<std::filesystem::path, std::string> user_data_dir() {
  return xdg_dir("XDG_DATA_HOME", ".local/share");
}

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier) {
  auto base = user_data_dir();
  if (!base) return base;
  return *base / identifier;
}

std::expected<std::filesystem::path, std::string> user_cache_dir() {
  return xdg_dir("XDG_CACHE_HOME", ".cache");
}

std::expected<std::filesystem::path, std::string> user_config_dir() {
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}

}  // namespace app_lib::shell

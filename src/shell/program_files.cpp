/*
 * Finds the running program's file and derives from a program's path the folder of its installed
 * copy and the launcher that starts it.
 */
#include "shell/program_files.hpp"

#include <system_error>

namespace app_lib::shell {
namespace {

bool in_libexec(const std::filesystem::path& program) {
  return program.parent_path().filename() == "libexec";
}

}  // namespace

std::filesystem::path current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Empty when the link cannot be read; the error code keeps the read from throwing.
  return ec ? std::filesystem::path() : path;
}

std::filesystem::path launcher_of(const std::filesystem::path& program) {
  if (!in_libexec(program)) return program;
  // For `/opt/a/libexec/b` this is `/opt/a/b`.
  auto launcher = package_folder_of(program) / program.filename();
  std::error_code ec;
  return std::filesystem::is_regular_file(launcher, ec) ? launcher : program;
}

std::filesystem::path package_folder_of(const std::filesystem::path& program) {
  auto folder = program.parent_path();
  return in_libexec(program) ? folder.parent_path() : folder;
}

}  // namespace app_lib::shell

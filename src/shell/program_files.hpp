#pragma once

#include <filesystem>

// Where the running program sits and what starts it. An installed copy is one
// folder: the launcher `quavely` at its top (what users and desktop entries
// start), the program in `libexec/quavely`, its libraries in `lib/`.
namespace app_lib::shell {

// The image of the running program. Read it at start: once an update has swapped
// the installed folder, /proc/self/exe names the removed old file.
std::filesystem::path current_executable();

// What starts `program`: the launcher of the same name one folder up when the
// program sits in libexec/ and that launcher is there, else the program itself.
std::filesystem::path launcher_of(const std::filesystem::path& program);

// The folder an installed copy of `program` occupies, which an update replaces whole.
std::filesystem::path package_folder_of(const std::filesystem::path& program);

}  // namespace app_lib::shell

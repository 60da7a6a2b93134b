#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace app_lib::runtime {

// The whole file; `absent` is set instead of failing when it does not exist.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path, bool& absent);

}  // namespace app_lib::runtime

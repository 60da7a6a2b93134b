#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell {

// Writes through a temporary file in the same folder, flushed and renamed over
// the target, so a crash never leaves a half-written file. Creates the folder.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view content);

// The whole file; `absent` is set instead of failing when it does not exist.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path, bool& absent);

// The user's data folder of an application identifier:
// $XDG_DATA_HOME/<identifier>, by default ~/.local/share/<identifier>.
std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier);

// $XDG_DATA_HOME, by default ~/.local/share.
std::expected<std::filesystem::path, std::string> user_data_dir();

// $XDG_CACHE_HOME, by default ~/.cache.
std::expected<std::filesystem::path, std::string> user_cache_dir();

// $XDG_CONFIG_HOME, by default ~/.config.
std::expected<std::filesystem::path, std::string> user_config_dir();

}  // namespace shell

#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app_lib::shell {

// Writes through a temporary file in the same folder, flushed and renamed over
// the target, so a crash never leaves a half-written file. Creates the folder.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view content);

// For a file of the user's desktop, which a dotfile manager may keep as a link: written
// atomically where the links lead, so the link stays and the file it names changes.
// A path that is no link is written as `write_file_atomically` writes it.
std::expected<void, std::string> write_file_through_links(const std::filesystem::path& path,
                                                          std::string_view content);

// Deletes the file; one that does not exist is no error. A folder in its place
// is an error, never emptied. Errors are the system's text.
std::expected<void, std::string> remove_file(const std::filesystem::path& path);

// The file a save's temporary of this name was for: a store's `<name>.json.XXXXXX`
// or the vault's `vault.hold.<12 hex digits>`; none for any other name.
std::optional<std::string_view> saved_file_of_temporary(std::string_view name);

// Deletes the save temporaries in `dir` (regular files only), or only those of
// `of_file` when given; a crash between writing one and renaming it leaves it behind.
void remove_save_temporaries(const std::filesystem::path& dir, std::string_view of_file = {});

// The user's data folder of an application identifier:
// $XDG_DATA_HOME/<identifier>, by default ~/.local/share/<identifier>.
std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier);

// $XDG_DATA_HOME, by default ~/.local/share.
std::expected<std::filesystem::path, std::string> user_data_dir();

// $XDG_CACHE_HOME, by default ~/.cache.
std::expected<std::filesystem::path, std::string> user_cache_dir();

// $XDG_CONFIG_HOME, by default ~/.config.
std::expected<std::filesystem::path, std::string> user_config_dir();

}  // namespace app_lib::shell

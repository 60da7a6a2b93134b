#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

// Unpacking a release archive (tar.gz) into a folder of its own, refusing every
// entry that would land outside it or is no plain file, folder or link.
namespace app_lib::shell::updater {

struct UnpackLimits {
  std::uint64_t max_bytes = 2048ull << 20;  // all files together, against archive bombs
  std::uint64_t max_entries = 100000;
};

// `into` must exist and be empty. On failure what was written stays for the caller to remove.
std::expected<void, std::string> unpack(const std::filesystem::path& archive,
                                        const std::filesystem::path& into,
                                        const UnpackLimits& limits = {});

}  // namespace app_lib::shell::updater

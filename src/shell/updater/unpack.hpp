#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "shell/updater/failure.hpp"

// Unpacking a release archive (tar.gz) into a folder of its own, refusing every
// entry that would land outside it or is no plain file, folder or link.
namespace app_lib::shell::updater {

struct UnpackLimits {
  std::uint64_t max_bytes = 2048ull << 20;  // all files together, against archive bombs
  std::uint64_t max_entries = 100000;
};

// `into` must exist and be empty. On failure what was written stays for the caller to remove.
// An archive that cannot be read or holds what it must not is `damaged`; a failed write
// is `space` or `install`.
std::expected<void, Failure> unpack(const std::filesystem::path& archive,
                                    const std::filesystem::path& into,
                                    const UnpackLimits& limits = {});

}  // namespace app_lib::shell::updater

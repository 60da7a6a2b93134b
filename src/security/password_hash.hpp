#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/child_process.hpp"
#include "security/secret.hpp"

namespace app_lib::security {

// The Argon2 salt; changing it changes every vault key.
inline constexpr std::string_view kSalt = "7qWnoKEtrahdVe";
inline constexpr std::string_view kFallbackMachineId = "fallback-id";

// The identifier in the output of `ioreg -rd1 -c IOPlatformExpertDevice`: the
// first line naming IOPlatformUUID, after its last "=", quotes and blanks trimmed.
std::optional<std::string> machine_id_from_ioreg(std::string_view output);

// A read of the machine's identifier: none when the machine has none, an
// error text when it could not be read just now (no descriptor or process to
// spare, a failing disk, a hung `ioreg`). Only the first is a machine without
// an identifier; the second would give another key and must give none.
using MachineIdRead = std::expected<std::optional<std::string>, std::string>;

// The identifier `ioreg` prints now, waiting at most `time_limit`. A program
// that is not there, or that names no identifier, gives none.
MachineIdRead ioreg_machine_id(
    std::chrono::steady_clock::duration time_limit = runtime::kChildTimeLimit);

// Where Linux keeps the machine's identifier: /etc/machine-id, then /var/lib/dbus/machine-id.
std::span<const std::filesystem::path> machine_id_files();

// The identifier in the first of `files` that holds one: 32 hexadecimal digits
// on its first line. None when none does; a file that is absent, or that fails
// the same way on every start, holds none. A file that could not be read now
// is an error, also when a later one could be read: it may hold another.
MachineIdRead machine_id_from_files(std::span<const std::filesystem::path> files);

// The machine's identifier read now: on macOS the hardware UUID from `ioreg`,
// elsewhere the first of `files`; "fallback-id" when the machine has none; an
// error text when it could not be read now.
std::expected<std::string, std::string> machine_id(
    std::span<const std::filesystem::path> files = machine_id_files());

// Argon2id (v0x13, 19,456 KiB, 2 passes, 1 lane) of the password followed by
// the identifier: 32 bytes, or none only when Argon2 cannot get its memory.
security::SecretBytes hash_password(std::string_view password, std::string_view machine_id);

// The vault key of a password on this machine; blocks while the identifier is
// read and Argon2 runs. No bytes when either could not run now.
security::SecretBytes hash_password_with_machine_id(std::string_view password);

// The key of a password with "fallback-id", which earlier builds used on every Linux machine.
security::SecretBytes hash_password_with_fallback_id(std::string_view password);

}  // namespace app_lib::security

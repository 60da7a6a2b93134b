#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/secret.hpp"

namespace app_lib::security {

// The Argon2 salt; changing it changes every vault key.
inline constexpr std::string_view kSalt = "7qWnoKEtrahdVe";
inline constexpr std::string_view kFallbackMachineId = "fallback-id";

// The identifier in the output of `ioreg -rd1 -c IOPlatformExpertDevice`: the
// first line naming IOPlatformUUID, after its last "=", quotes and blanks trimmed.
std::optional<std::string> machine_id_from_ioreg(std::string_view output);

// The hardware UUID read now from `ioreg`, "fallback-id" when it cannot be read.
std::string machine_id();

// Argon2id (v0x13, 19,456 KiB, 2 passes, 1 lane) of the password followed by
// the identifier: 32 bytes, or none only when Argon2 cannot get its memory.
shell::SecretBytes hash_password(std::string_view password, std::string_view machine_id);

// The vault key of a password on this machine; blocks while ioreg and Argon2 run.
shell::SecretBytes hash_password_with_machine_id(std::string_view password);

}  // namespace app_lib::security

#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "shell/secret.hpp"

// Version 1 of the age file format with one scrypt (passphrase) recipient:
// https://age-encryption.org/v1. The passphrase is any bytes.
namespace shell::vault::age {

inline constexpr int kWriteWorkFactor = 19;
inline constexpr int kMaxWorkFactor = 23;

// An age file of `plaintext`; fails only when scrypt cannot get its memory.
std::expected<std::string, std::string> encrypt(std::span<const unsigned char> plaintext,
                                                std::span<const unsigned char> passphrase,
                                                int work_factor = kWriteWorkFactor);

// The plaintext of an age file; a file with another recipient, a work factor
// above `max_work_factor`, another passphrase or any damage fails.
std::expected<SecretBytes, std::string> decrypt(std::string_view file,
                                                std::span<const unsigned char> passphrase,
                                                int max_work_factor = kMaxWorkFactor);

}  // namespace shell::vault::age

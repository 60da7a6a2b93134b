#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "security/secret.hpp"
#include "security/vault_error.hpp"

// Version 1 of the age file format with one scrypt (passphrase) recipient:
// https://age-encryption.org/v1. The passphrase is any bytes.
namespace app_lib::security::age {

inline constexpr int kWriteWorkFactor = 19;
inline constexpr int kMaxWorkFactor = 23;

// scrypt (N = 2^work_factor, r = 8, p = 1) of the passphrase and salt into
// `out`; false when it could not run, which means it lacked memory.
using Scrypt = std::function<bool(std::span<const unsigned char> passphrase,
                                  std::span<const unsigned char> salt, int work_factor,
                                  std::span<unsigned char> out)>;

// Ours over libsodium's primitives (security/scrypt); it takes 2^(work_factor + 10)
// bytes of working memory, advised for huge pages where the system has them.
bool scrypt(std::span<const unsigned char> passphrase, std::span<const unsigned char> salt,
            int work_factor, std::span<unsigned char> out);

// An age file of `plaintext`; fails only when scrypt cannot run.
std::expected<std::string, Error> encrypt(std::span<const unsigned char> plaintext,
                                          std::span<const unsigned char> passphrase,
                                          int work_factor = kWriteWorkFactor,
                                          const Scrypt& derive = scrypt);

// The plaintext of an age file; a file with another recipient, a work factor
// above `max_work_factor`, another passphrase or any damage fails.
std::expected<SecretBytes, Error> decrypt(std::string_view file,
                                          std::span<const unsigned char> passphrase,
                                          int max_work_factor = kMaxWorkFactor,
                                          const Scrypt& derive = scrypt);

}  // namespace app_lib::security::age

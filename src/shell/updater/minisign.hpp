#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// minisign public keys and signatures (Ed25519, with or without a BLAKE2b-512
// prehash), and the check of a file against them.
namespace app_lib::shell::updater::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signed message is the file's BLAKE2b-512 hash
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// `text`: the key file (a comment line, then the key line), or its key line alone.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);
// The updater's configured form: the Base64 text of the key file.
std::expected<PublicKey, std::string> decode_public_key(std::string_view base64);

// `text`: the four lines of a .minisig file.
std::expected<Signature, std::string> parse_signature(std::string_view text);
// The update answer's form: the Base64 text of the .minisig file.
std::expected<Signature, std::string> decode_signature(std::string_view base64);

// Checks the file's signature and the trusted comment's global signature.
std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                             const std::filesystem::path& file);

std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace app_lib::shell::updater::minisign

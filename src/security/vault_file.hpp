#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "security/age.hpp"
#include "security/secret.hpp"
#include "security/vault_error.hpp"

// The vault's snapshot file: "PARTI", version 3 (two bytes, little-endian), then
// an age file whose plaintext is one LZ4 block of the serialised clients.
namespace app_lib::security::vault {

// Seconds and nanoseconds, since 1970-01-01 UTC for a point in time.
struct Timestamp {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;
  bool operator==(const Timestamp&) const = default;
};

struct Record {
  SecretBytes value;
  std::optional<Timestamp> expires;
};

struct RecordStore {
  std::map<std::string, Record, std::less<>> records;
  std::optional<Timestamp> scan_interval;  // a duration
  Timestamp created;
  std::optional<Timestamp> last_scan;
};

using ClientId = std::array<unsigned char, 24>;

struct Client {
  ClientId id{};
  RecordStore store;
};

struct State {
  std::vector<Client> clients;
};

// The first 24 bytes of HMAC-SHA-512 keyed with the name, over the name.
ClientId client_id(std::string_view name);

Timestamp now();

inline constexpr std::size_t kMinimumFileSize = 173;
// A vault holds one token, a few hundred bytes: a larger file is damaged and is
// refused before it is read. The writer keeps to the same bound, so every file
// it makes stays readable.
inline constexpr std::size_t kMaximumFileSize = 256 * 1024;

// The serialised state, in guarded memory since it holds the records.
SecretBytes serialize(const State& state);
std::expected<State, Error> deserialize(std::span<const unsigned char> bytes);

// The LZ4 block that the age layer holds, decompressed and read.
std::expected<State, Error> decode_plaintext(std::span<const unsigned char> block);

// The whole file's bytes (never more than kMaximumFileSize), and back.
std::expected<std::string, Error> encode(const State& state, std::span<const unsigned char> key,
                                         int work_factor = age::kWriteWorkFactor,
                                         const age::Scrypt& derive = age::scrypt);
std::expected<State, Error> decode(std::string_view file, std::span<const unsigned char> key,
                                   int max_work_factor = age::kMaxWorkFactor,
                                   const age::Scrypt& derive = age::scrypt);

// Writes a temporary file beside `path`, readable by the user alone, flushes it
// and renames it over `path`, so a failed save leaves the previous file as it was.
std::expected<void, Error> save(const std::filesystem::path& path, const State& state,
                                std::span<const unsigned char> key,
                                int work_factor = age::kWriteWorkFactor,
                                const age::Scrypt& derive = age::scrypt);

// No file: an empty state. A file that does not decode, or is larger than
// kMaximumFileSize, stays as it is.
std::expected<State, Error> open(const std::filesystem::path& path,
                                 std::span<const unsigned char> key,
                                 int max_work_factor = age::kMaxWorkFactor,
                                 const age::Scrypt& derive = age::scrypt);

}  // namespace app_lib::security::vault

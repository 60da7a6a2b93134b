#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "security/secret.hpp"
#include "security/vault_file.hpp"

namespace app_lib::shell::vault {

// The service speaks in the vault file's terms.
namespace age = security::age;
using security::Error;
using security::SecretBytes;
using security::vault::State;
using security::vault::Timestamp;

// Turns a page's vault password into the 32-byte key of its file; `current`
// gives no bytes when it cannot run now (no memory, the machine's identifier
// unreadable for the moment). `former`, when set, gives the key earlier builds
// wrote files under: such a file opens once and is saved under the current key at once.
struct PasswordHash {
  std::function<SecretBytes(std::string_view password)> current;
  std::function<SecretBytes(std::string_view password)> former;
};

// The vaults the pages opened, one in memory per file, shared by every window
// that opens that file with the same password. Keys and records stay in guarded memory.
class Service {
 public:
  using DataDir = std::function<std::expected<std::filesystem::path, std::string>()>;

  // The vault's one file, in the application data folder.
  static constexpr std::string_view kFileName = "vault.hold";

  Service(PasswordHash hash, DataDir data_dir, int work_factor = age::kWriteWorkFactor,
          age::Scrypt scrypt = age::scrypt);

  // `path` when it names the vault's file; the error says why not.
  std::expected<std::filesystem::path, std::string> checked_path(std::string_view path) const;

  // Opens the file at `path` (the vault's file, see checked_path) with a
  // password; the vault's resource id. Blocks while the key is derived; callers
  // that come meanwhile with the same password wait for that open and share its result.
  // Only a file that cannot be read with this key fails with a text starting "vault file".
  std::expected<std::uint64_t, std::string> initialize(std::string_view path,
                                                       std::string_view password);

  std::expected<void, std::string> load_client(std::uint64_t rid, std::string_view client);
  std::expected<void, std::string> create_client(std::uint64_t rid, std::string_view client);

  // None when the record is absent.
  std::expected<std::optional<SecretBytes>, std::string> get_record(std::uint64_t rid,
                                                                    std::string_view client,
                                                                    std::string_view key);
  std::expected<void, std::string> save_record(std::uint64_t rid, std::string_view client,
                                               std::string key, SecretBytes value,
                                               std::optional<Timestamp> lifetime);
  // The removed value, none when there was none.
  std::expected<std::optional<SecretBytes>, std::string> remove_record(std::uint64_t rid,
                                                                       std::string_view client,
                                                                       std::string_view key);

  // Writes the whole vault to its file. Blocks while the file key is wrapped:
  // every file needs its own, so each save runs scrypt.
  std::expected<void, std::string> save(std::uint64_t rid);

  // Empties the records of the vault open on `file`, once its running save has
  // landed, so that no later save writes them back after the file is deleted.
  void discard(const std::filesystem::path& file);

 private:
  struct Vault {
    std::filesystem::path path;
    SecretBytes key;
    std::mutex mutex;       // guards state
    std::mutex save_mutex;  // one save at a time, so the newest state lands last
    State state;
  };
  using Opened = std::expected<std::uint64_t, std::string>;
  // An open under way, joined by the callers that come with its key.
  struct Opening {
    SecretBytes key;
    std::shared_future<Opened> result;
  };

  std::expected<std::shared_ptr<Vault>, std::string> find(std::uint64_t rid) const;
  // Runs `fn` on a loaded client of an open vault, with the vault locked.
  template <class F>
  auto with_client(std::uint64_t rid, std::string_view client, F&& fn);
  // Reads the file, trying the former key when the current one does not open it.
  std::expected<State, Error> read(const std::filesystem::path& file, const SecretBytes& key,
                                   std::string_view password);

  PasswordHash hash_;
  DataDir data_dir_;
  const int work_factor_;
  age::Scrypt scrypt_;
  mutable std::mutex mutex_;  // guards the maps
  std::map<std::uint64_t, std::shared_ptr<Vault>> vaults_;
  std::map<std::filesystem::path, std::uint64_t> by_path_;
  std::map<std::filesystem::path, std::shared_ptr<Opening>> opening_;
  std::uint64_t next_id_ = 1;
};

}  // namespace app_lib::shell::vault

/*
 * Keeps opened vaults in memory and moves them to and from their encrypted file. initialize turns
 * a password into a key, reads the file and registers the vault under a new resource id; later
 * calls find the vault by that id and work on its clients and records. mutex_ guards the maps and
 * is not held during hashing or file work. A vault has its own mutex for its state and a
 * save_mutex, which is taken before it. Record changes stay in memory until save writes a copy of
 * the state.
 */
#include "shell/vault/service.hpp"

#include <chrono>
#include <new>

#include <fmt/format.h>
#include <sodium.h>

#include "runtime/log.hpp"

namespace app_lib::shell::vault {
namespace {

namespace vault_file = security::vault;
using security::Fault;
using vault_file::Client;
using vault_file::Record;

// Compares ids derived from the name. The pointer goes into the clients vector, so use it only
// under the vault's mutex and before another client is added.
Client* find_client(State& state, std::string_view name) {
  auto id = vault_file::client_id(name);
  for (auto& client : state.clients) {
    if (client.id == id) return &client;
  }
  return nullptr;
}

std::unexpected<std::string> no_client(std::string_view name) {
  return std::unexpected(fmt::format("vault client `{}` is not loaded", name));
}

bool same_key(const SecretBytes& a, const SecretBytes& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::unexpected<std::string> other_password() {
  return std::unexpected(std::string("the vault is open with another password"));
}

Error no_guarded_memory() {
  return security::out_of_resources("guarded memory could not be allocated");
}

// A hash that gives no bytes could not get its memory.
std::expected<SecretBytes, Error> key_of(const std::function<SecretBytes(std::string_view)>& hash,
                                         std::string_view password) {
  auto key = hash(password);
  if (key.empty())
    return std::unexpected(security::out_of_resources("the password hash could not run"));
  if (key.size() != 32) {
    return std::unexpected(Error{Fault::other, "the vault key must be 32 bytes"});
  }
  return key;
}

// Nanos past a full second carry over: 1 s 700,000,000 ns plus 2 s 600,000,000 ns sums to
// 1,300,000,000 nanos, which gives 4 s 300,000,000 ns.
Timestamp add(Timestamp a, Timestamp b) {
  std::uint64_t nanos = std::uint64_t{a.nanos} + b.nanos;
  return {a.seconds + b.seconds + nanos / 1'000'000'000,
          static_cast<std::uint32_t>(nanos % 1'000'000'000)};
}

}  // namespace

Service::Service(PasswordHash hash, DataDir data_dir, int work_factor, age::Scrypt scrypt)
    : hash_(std::move(hash)),
      data_dir_(std::move(data_dir)),
      work_factor_(work_factor),
      scrypt_(std::move(scrypt)) {}

std::expected<std::filesystem::path, std::string> Service::checked_path(
    std::string_view path) const {
  auto dir = data_dir_();
  if (!dir) return std::unexpected(dir.error());
  // Only the text is normalized, with no look at the disk: "x/../vault.hold" becomes "vault.hold".
  // The result is also the key of by_path_ and opening_, so different spellings meet in one entry.
  auto normal = std::filesystem::path(path).lexically_normal();
  // A page names its file, but never a store's or one outside the application's folder.
  if (normal != dir->lexically_normal() / kFileName) {
    return std::unexpected(fmt::format(
        "vault path must be the file {} of the application data folder: {}", kFileName, path));
  }
  return normal;
}

std::expected<std::uint64_t, std::string> Service::initialize(std::string_view path,
                                                              std::string_view password) {
  auto file = checked_path(path);
  if (!file) return std::unexpected(file.error());
  try {
    // The key is derived before mutex_ is taken, so a slow hash does not hold up other callers. It
    // is needed even for an open vault, to compare with the key that vault holds.
    auto key = key_of(hash_.current, password);
    if (!key) return std::unexpected(key.error().message);
    for (;;) {
      std::promise<Opened> promise;
      {
        std::unique_lock lock(mutex_);
        if (auto it = by_path_.find(*file); it != by_path_.end()) {
          if (!same_key(vaults_.at(it->second)->key, *key)) return other_password();
          return it->second;
        }
        if (auto it = opening_.find(*file); it != opening_.end()) {
          // The local shared pointer keeps the entry alive after the opener erases it. The lock
          // must go before the wait, because the opener needs mutex_ to publish its result.
          auto running = it->second;
          lock.unlock();
          auto result = running->result.get();
          // A joiner with the same key shares the result, even a failure. One with another key
          // goes round again: it is refused if the vault is now open, and may try its own key if
          // that open failed.
          if (same_key(running->key, *key)) return result;
          continue;  // an open with another password ended: look again
        }
        // Added under the same lock as the two lookups, so two callers cannot both open the file.
        // The entry gets its own copy of the key, as the original moves into the vault below.
        opening_.emplace(*file,
                         std::make_shared<Opening>(key->copy(), promise.get_future().share()));
      }
      // From here on the joiners wait for this promise, so nothing may escape.
      Opened result = std::unexpected(no_guarded_memory().message);
      // Both results start as out of memory, so a bad_alloc caught below leaves a proper error for
      // the joiners.
      std::expected<State, Error> state = std::unexpected(no_guarded_memory());
      try {
        state = read(*file, *key, password);
      } catch (const std::bad_alloc&) {
      }
      {
        std::lock_guard lock(mutex_);
        // The entry goes and the vault appears in one locked step; a caller in between would
        // otherwise find neither and open the file a second time.
        opening_.erase(*file);
        if (!state) {
          result = std::unexpected(state.error().message);
        } else {
          try {
            auto vault = std::make_shared<Vault>();
            vault->path = *file;
            vault->key = std::move(*key);
            vault->state = std::move(*state);
            auto rid = next_id_++;
            vaults_.emplace(rid, std::move(vault));
            by_path_.emplace(*file, rid);
            result = rid;
          } catch (const std::bad_alloc&) {
          }
        }
      }
      promise.set_value(result);
      return result;
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(no_guarded_memory().message);
  }
}

std::expected<State, Error> Service::read(const std::filesystem::path& file, const SecretBytes& key,
                                          std::string_view password) {
  auto state = vault_file::open(file, key.bytes(), age::kMaxWorkFactor, scrypt_);
  // The former key is tried only when the file was refused for its key; other faults are returned
  // as they are.
  if (state || state.error().fault != Fault::wrong_key || !hash_.former) return state;
  // A former key that could not be derived leaves the file's key unknown: not wrong.
  auto verdict = [&](const Error& former) {
    return std::unexpected(former.fault == Fault::no_resources ? former : state.error());
  };
  auto former = key_of(hash_.former, password);
  if (!former) return verdict(former.error());
  // With equal keys a second open would only repeat the first.
  if (same_key(*former, key)) return state;
  auto migrated = vault_file::open(file, former->bytes(), age::kMaxWorkFactor, scrypt_);
  if (!migrated) return verdict(migrated.error());
  // Rewrites the file under the current key. A failure is only logged, as the records have been
  // read and the open can go on.
  if (auto saved = vault_file::save(file, *migrated, key.bytes(), work_factor_, scrypt_); !saved) {
    // The vault holds the current key, so its next save rewrites the file.
    runtime::log::logger("app_lib::shell::vault")
        ->warn("the vault file stays under its former key for now: {}", saved.error().message);
  }
  return migrated;
}

// Gives a shared pointer, so the vault stays alive for the caller after mutex_ is released.
std::expected<std::shared_ptr<Service::Vault>, std::string> Service::find(std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = vaults_.find(rid);
  if (it == vaults_.end()) return std::unexpected(fmt::format("no vault with resource id {}", rid));
  return it->second;
}

// Changes nothing: clients come into memory with the file or through create_client, so this only
// tells whether the name is among them.
std::expected<void, std::string> Service::load_client(std::uint64_t rid, std::string_view client) {
  auto vault = find(rid);
  if (!vault) return std::unexpected(vault.error());
  std::lock_guard lock((*vault)->mutex);
  if (find_client((*vault)->state, client) == nullptr) {
    return std::unexpected(fmt::format("vault client `{}` does not exist", client));
  }
  return {};
}

std::expected<void, std::string> Service::create_client(std::uint64_t rid,
                                                        std::string_view client) {
  auto vault = find(rid);
  if (!vault) return std::unexpected(vault.error());
  std::lock_guard lock((*vault)->mutex);
  if (find_client((*vault)->state, client) != nullptr) {
    return std::unexpected(fmt::format("vault client `{}` already exists", client));
  }
  Client created;
  created.id = vault_file::client_id(client);
  created.store.created = vault_file::now();
  (*vault)->state.clients.push_back(std::move(created));
  return {};
}

// fn runs under the vault's mutex, which is not recursive, so it must not call another method that
// locks the same vault. The errors take fn's return type, which is why the lambdas spell theirs
// out.
template <class F>
auto Service::with_client(std::uint64_t rid, std::string_view client, F&& fn) {
  using Result = decltype(fn(std::declval<Client&>()));
  auto vault = find(rid);
  if (!vault) return Result(std::unexpected(vault.error()));
  std::lock_guard lock((*vault)->mutex);
  auto* found = find_client((*vault)->state, client);
  if (found == nullptr) return Result(no_client(client));
  return fn(*found);
}

std::expected<std::optional<SecretBytes>, std::string> Service::get_record(std::uint64_t rid,
                                                                           std::string_view client,
                                                                           std::string_view key) {
  return with_client(rid, client,
                     [&](Client& found) -> std::expected<std::optional<SecretBytes>, std::string> {
                       auto it = found.store.records.find(key);
                       if (it == found.store.records.end()) return std::nullopt;
                       if (const auto& expires = it->second.expires) {
                         auto t = vault_file::now();
                         // A record is gone at the very instant it expires: with an expiry of 100
                         // s 500 ns it is returned at 100 s 499 ns but not at 500 ns. It is hidden
                         // here, not erased.
                         if (t.seconds > expires->seconds ||
                             (t.seconds == expires->seconds && t.nanos >= expires->nanos)) {
                           return std::nullopt;
                         }
                       }
                       return it->second.value.copy();
                     });
}

std::expected<void, std::string> Service::save_record(std::uint64_t rid, std::string_view client,
                                                      std::string key, SecretBytes value,
                                                      std::optional<Timestamp> lifetime) {
  return with_client(rid, client, [&](Client& found) -> std::expected<void, std::string> {
    std::optional<Timestamp> expires;
    // The lifetime becomes a fixed end time. Saving a key again replaces value and expiry
    // together, so doing it without a lifetime drops an earlier expiry.
    if (lifetime) expires = add(vault_file::now(), *lifetime);
    found.store.records.insert_or_assign(std::move(key), Record{std::move(value), expires});
    return {};
  });
}

std::expected<std::optional<SecretBytes>, std::string> Service::remove_record(
    std::uint64_t rid, std::string_view client, std::string_view key) {
  return with_client(rid, client,
                     [&](Client& found) -> std::expected<std::optional<SecretBytes>, std::string> {
                       auto it = found.store.records.find(key);
                       if (it == found.store.records.end()) return std::nullopt;
                       // The value is moved out before erase destroys the record. The expiry is
                       // not looked at, so a record past its time is still returned here.
                       auto value = std::move(it->second.value);
                       found.store.records.erase(it);
                       return value;
                     });
}

std::expected<void, std::string> Service::save(std::uint64_t rid) {
  auto vault = find(rid);
  if (!vault) return std::unexpected(vault.error());
  std::lock_guard saving((*vault)->save_mutex);
  try {
    // Records stay readable while scrypt runs: only the copy is encrypted.
    State copy;
    {
      std::lock_guard lock((*vault)->mutex);
      for (const auto& client : (*vault)->state.clients) {
        // Copied field by field because secret values are duplicated through copy(). A field added
        // to Client or its store must be added here too, or saves would lose it.
        Client c;
        c.id = client.id;
        c.store.scan_interval = client.store.scan_interval;
        c.store.created = client.store.created;
        c.store.last_scan = client.store.last_scan;
        for (const auto& [key, record] : client.store.records) {
          c.store.records.emplace(key, Record{record.value.copy(), record.expires});
        }
        copy.clients.push_back(std::move(c));
      }
    }
    // path and key are read without the vault's mutex, as they do not change after initialize
    // registers the vault.
    auto saved =
        vault_file::save((*vault)->path, copy, (*vault)->key.bytes(), work_factor_, scrypt_);
    if (!saved) return std::unexpected(saved.error().message);
    return {};
  } catch (const std::bad_alloc&) {
    return std::unexpected(no_guarded_memory().message);
  }
}

void Service::discard(const std::filesystem::path& file) {
  std::shared_ptr<Vault> vault;
  {
    std::lock_guard lock(mutex_);
    auto it = by_path_.find(file.lexically_normal());
    if (it == by_path_.end()) return;
    vault = vaults_.at(it->second);
  }
  // Same lock order as save, so the two cannot deadlock. The clients and the resource id stay
  // usable; only the records go.
  std::lock_guard saving(vault->save_mutex);
  std::lock_guard lock(vault->mutex);
  for (auto& client : vault->state.clients) client.store.records.clear();
}

}  // namespace app_lib::shell::vault

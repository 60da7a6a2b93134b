#include "shell/vault/service.hpp"

#include <chrono>

#include <fmt/format.h>
#include <sodium.h>

namespace shell::vault {
namespace {

Client* find_client(VaultState& state, std::string_view name) {
  auto id = client_id(name);
  for (auto& client : state.clients) {
    if (client.id == id) return &client;
  }
  return nullptr;
}

std::unexpected<std::string> no_client(std::string_view name) {
  return std::unexpected(fmt::format("vault client `{}` is not loaded", name));
}

Timestamp add(Timestamp a, Timestamp b) {
  std::uint64_t nanos = std::uint64_t{a.nanos} + b.nanos;
  return {a.seconds + b.seconds + nanos / 1'000'000'000,
          static_cast<std::uint32_t>(nanos % 1'000'000'000)};
}

}  // namespace

VaultService::VaultService(PasswordHash hash, DataDir data_dir, int work_factor)
    : hash_(std::move(hash)), data_dir_(std::move(data_dir)), work_factor_(work_factor) {}

std::expected<std::filesystem::path, std::string> VaultService::checked_path(
    std::string_view path) const {
  auto dir = data_dir_();
  if (!dir) return std::unexpected(dir.error());
  auto normal = std::filesystem::path(path).lexically_normal();
  // A page names its file, but never one outside the application's folder.
  if (!normal.is_absolute() || normal.parent_path() != dir->lexically_normal() ||
      !normal.has_filename() || normal.filename() == "..") {
    return std::unexpected(
        fmt::format("vault path must be a file in the application data folder: {}", path));
  }
  return normal;
}

std::expected<std::uint64_t, std::string> VaultService::initialize(std::string_view path,
                                                                   std::string_view password) {
  auto file = checked_path(path);
  if (!file) return std::unexpected(file.error());
  auto key = hash_(password);
  if (key.size() != 32) return std::unexpected(std::string("the vault key must be 32 bytes"));

  {
    std::lock_guard lock(mutex_);
    if (auto it = by_path_.find(*file); it != by_path_.end()) {
      const auto& open = vaults_.at(it->second);
      if (sodium_memcmp(open->key.data(), key.data(), key.size()) != 0) {
        return std::unexpected(std::string("the vault is open with another password"));
      }
      return it->second;
    }
  }
  auto state = open(*file, key.bytes());
  if (!state) return std::unexpected(state.error());

  std::lock_guard lock(mutex_);
  // Another window may have opened the same file meanwhile; the first open stays.
  if (auto it = by_path_.find(*file); it != by_path_.end()) {
    if (sodium_memcmp(vaults_.at(it->second)->key.data(), key.data(), key.size()) != 0) {
      return std::unexpected(std::string("the vault is open with another password"));
    }
    return it->second;
  }
  auto vault = std::make_shared<Vault>();
  vault->path = *file;
  vault->key = std::move(key);
  vault->state = std::move(*state);
  auto rid = next_id_++;
  vaults_.emplace(rid, std::move(vault));
  by_path_.emplace(*file, rid);
  return rid;
}

std::expected<std::shared_ptr<VaultService::Vault>, std::string> VaultService::find(
    std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = vaults_.find(rid);
  if (it == vaults_.end()) return std::unexpected(fmt::format("no vault with resource id {}", rid));
  return it->second;
}

std::expected<void, std::string> VaultService::load_client(std::uint64_t rid,
                                                           std::string_view client) {
  auto vault = find(rid);
  if (!vault) return std::unexpected(vault.error());
  std::lock_guard lock((*vault)->mutex);
  if (find_client((*vault)->state, client) == nullptr) {
    return std::unexpected(fmt::format("vault client `{}` does not exist", client));
  }
  return {};
}

std::expected<void, std::string> VaultService::create_client(std::uint64_t rid,
                                                             std::string_view client) {
  auto vault = find(rid);
  if (!vault) return std::unexpected(vault.error());
  std::lock_guard lock((*vault)->mutex);
  if (find_client((*vault)->state, client) != nullptr) {
    return std::unexpected(fmt::format("vault client `{}` already exists", client));
  }
  Client created;
  created.id = client_id(client);
  created.store.created = now();
  (*vault)->state.clients.push_back(std::move(created));
  return {};
}

template <class F>
auto VaultService::with_client(std::uint64_t rid, std::string_view client, F&& fn) {
  using Result = decltype(fn(std::declval<Client&>()));
  auto vault = find(rid);
  if (!vault) return Result(std::unexpected(vault.error()));
  std::lock_guard lock((*vault)->mutex);
  auto* found = find_client((*vault)->state, client);
  if (found == nullptr) return Result(no_client(client));
  return fn(*found);
}

std::expected<std::optional<SecretBytes>, std::string> VaultService::get_record(
    std::uint64_t rid, std::string_view client, std::string_view key) {
  return with_client(rid, client,
                     [&](Client& found) -> std::expected<std::optional<SecretBytes>, std::string> {
                       auto it = found.store.records.find(key);
                       if (it == found.store.records.end()) return std::nullopt;
                       if (const auto& expires = it->second.expires) {
                         auto t = now();
                         if (t.seconds > expires->seconds ||
                             (t.seconds == expires->seconds && t.nanos >= expires->nanos)) {
                           return std::nullopt;
                         }
                       }
                       return it->second.value.copy();
                     });
}

std::expected<void, std::string> VaultService::save_record(std::uint64_t rid,
                                                           std::string_view client, std::string key,
                                                           SecretBytes value,
                                                           std::optional<Timestamp> lifetime) {
  return with_client(rid, client, [&](Client& found) -> std::expected<void, std::string> {
    std::optional<Timestamp> expires;
    if (lifetime) expires = add(now(), *lifetime);
    found.store.records.insert_or_assign(std::move(key), Record{std::move(value), expires});
    return {};
  });
}

std::expected<std::optional<SecretBytes>, std::string> VaultService::remove_record(
    std::uint64_t rid, std::string_view client, std::string_view key) {
  return with_client(rid, client,
                     [&](Client& found) -> std::expected<std::optional<SecretBytes>, std::string> {
                       auto it = found.store.records.find(key);
                       if (it == found.store.records.end()) return std::nullopt;
                       auto value = std::move(it->second.value);
                       found.store.records.erase(it);
                       return value;
                     });
}

std::expected<void, std::string> VaultService::save(std::uint64_t rid) {
  auto vault = find(rid);
  if (!vault) return std::unexpected(vault.error());
  std::lock_guard saving((*vault)->save_mutex);
  // Records stay readable while scrypt runs: only the copy is encrypted.
  VaultState copy;
  {
    std::lock_guard lock((*vault)->mutex);
    for (const auto& client : (*vault)->state.clients) {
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
  return vault::save((*vault)->path, copy, (*vault)->key.bytes(), work_factor_);
}

}  // namespace shell::vault

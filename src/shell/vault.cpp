/*
 * Answers the pages' vault calls: checks their JSON arguments, hands them to the vault service
 * kept in the application's state, and turns the result into JSON or an error text. Operations on
 * a client share add_client_op, which resolves the service, the resource id and the client name
 * before the operation's own function runs. Opening and saving run in spawned tasks that reply
 * when done; the others reply before the handler returns. A page needs the resource id from
 * initialize for the rest, and its changes reach the file only through save.
 */
#include "shell/vault.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include "runtime/task.hpp"
#include "shell/vault/service.hpp"

namespace app_lib::shell {
namespace {

using security::SecretBytes;

std::expected<vault::Service*, std::string> service(App& app) {
  if (auto* vaults = app.state().try_get<vault::Service>()) return vaults;
  return std::unexpected(std::string("the vault service is not running"));
}

std::expected<std::uint64_t, std::string> rid_arg(const runtime::Json& args) {
  auto rid = args.find("rid");
  // A negative number, a fraction or a text fails here, so the get below cannot wrap or round.
  if (rid == args.end() || !rid->is_number_unsigned()) {
    return std::unexpected(std::string("argument `rid` must be a vault's resource id"));
  }
  return rid->get<std::uint64_t>();
}

std::expected<SecretBytes, std::string> bytes_arg(const runtime::Json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_array()) {
    return std::unexpected(fmt::format("argument `{}` must be a list of byte values", key));
  }
  SecretBytes out(it->size());
  std::size_t i = 0;
  for (const auto& item : *it) {
    // The range is checked before the cast, which would otherwise turn 256 into 0.
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) {
      return std::unexpected(fmt::format("argument `{}` must be a list of byte values", key));
    }
    out.data()[i++] = static_cast<unsigned char>(item.get<std::uint64_t>());
  }
  return out;
}

// {"secs": N, "nanos": N} or null.
std::expected<std::optional<vault::Timestamp>, std::string> lifetime_arg(
    const runtime::Json& args) {
  auto it = args.find("lifetime");
  if (it == args.end() || it->is_null()) return std::nullopt;
  auto secs = it->is_object() ? it->find("secs") : it->end();
  auto nanos = it->is_object() ? it->find("nanos") : it->end();
  // secs is required and nanos may be left out: {"secs": 60} gives 60 seconds and 0 nanos. Keeping
  // nanos below one second makes it fit 32 bits and limits the carry when the service adds the
  // lifetime to the clock.
  if (!it->is_object() || secs == it->end() || !secs->is_number_unsigned() ||
      (nanos != it->end() && (!nanos->is_number_unsigned() || *nanos >= 1'000'000'000))) {
    return std::unexpected(std::string("argument `lifetime` must be {secs, nanos} or null"));
  }
  return vault::Timestamp{secs->get<std::uint64_t>(),
                          nanos == it->end() ? 0 : nanos->get<std::uint32_t>()};
}

runtime::Json bytes_json(const std::optional<SecretBytes>& value) {
  // Null means no record, while a record with no bytes gives an empty list, so pages can tell the
  // two apart.
  if (!value) return nullptr;
  runtime::Json out = runtime::Json::array();
  for (auto b : value->bytes()) out.push_back(b);
  return out;
}

Reply from_void(const std::expected<void, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return nullptr;
}

// The arguments every client operation names: the vault and the client.
struct ClientArgs {
  vault::Service* vaults;
  std::uint64_t rid;
  std::string client;
};

std::expected<ClientArgs, std::string> client_args(App& app, const runtime::Json& args) {
  auto vaults = service(app);
  if (!vaults) return std::unexpected(vaults.error());
  auto rid = rid_arg(args);
  if (!rid) return std::unexpected(rid.error());
  auto client = text_arg(args, "client");
  if (!client) return std::unexpected(client.error());
  return ClientArgs{*vaults, *rid, *client};
}

// fn runs inside the handler while the page waits, so work as slow as scrypt belongs in a spawned
// task instead.
void add_client_op(Operations& ops, std::string name,
                   std::function<Reply(const ClientArgs&, const runtime::Json&)> fn) {
  ops.add(std::move(name), [fn = std::move(fn)](App& app, OperationCall call) {
    auto args = client_args(app, call.args);
    if (!args) return call.respond(std::unexpected(args.error()));
    call.respond(fn(*args, call.args));
  });
}

}  // namespace

void add_vault_operations(Operations& ops) {
  // Deriving the key and the file key takes a second or more: off the main thread.
  ops.add("vault|initialize", [](App& app, OperationCall call) {
    auto vaults = service(app);
    if (!vaults) return call.respond(std::unexpected(vaults.error()));
    auto path = text_arg(call.args, "path");
    if (!path) return call.respond(std::unexpected(path.error()));
    // Tested here as well as inside the service, so a wrong path is answered as an argument error
    // before a task starts or the password is hashed.
    if (auto file = (*vaults)->checked_path(*path); !file) {
      return call.respond(
          std::unexpected(invalid_args_error("path", "vault|initialize", file.error())));
    }
    auto it = call.args.find("password");
    if (it == call.args.end() || !it->is_string()) {
      return call.respond(std::unexpected(std::string("argument `password` must be a text")));
    }
    // The password is copied into a SecretBytes first and the JSON text is overwritten after; the
    // other order would copy zeros. The shared pointer keeps the copy alive until the task is done
    // with it.
    auto password = std::make_shared<SecretBytes>(it->get_ref<const std::string&>());
    auto& text = it->get_ref<std::string&>();
    sodium_memzero(text.data(), text.size());
    // The task keeps a plain pointer to the service, which must therefore outlive it, and takes
    // over the respond function, as call is gone once the handler returns.
    runtime::spawn([vaults = *vaults, path = *path, password,
                    respond = std::move(call.respond)](std::stop_token) {
      auto rid = vaults->initialize(path, password->view());
      if (!rid) return respond(std::unexpected(rid.error()));
      respond(*rid);
    });
  });
  add_client_op(ops, "vault|load_client", [](const ClientArgs& a, const runtime::Json&) {
    return from_void(a.vaults->load_client(a.rid, a.client));
  });
  add_client_op(ops, "vault|create_client", [](const ClientArgs& a, const runtime::Json&) {
    return from_void(a.vaults->create_client(a.rid, a.client));
  });
  add_client_op(ops, "vault|get_store_record",
                [](const ClientArgs& a, const runtime::Json& args) -> Reply {
                  auto key = text_arg(args, "key");
                  if (!key) return std::unexpected(key.error());
                  auto value = a.vaults->get_record(a.rid, a.client, *key);
                  if (!value) return std::unexpected(value.error());
                  return bytes_json(*value);
                });
  add_client_op(ops, "vault|save_store_record",
                [](const ClientArgs& a, const runtime::Json& args) -> Reply {
                  auto key = text_arg(args, "key");
                  if (!key) return std::unexpected(key.error());
                  // Value and lifetime are both checked before save_record is called, so a bad
                  // argument leaves the old record in place.
                  auto value = bytes_arg(args, "value");
                  if (!value) return std::unexpected(value.error());
                  auto lifetime = lifetime_arg(args);
                  if (!lifetime) return std::unexpected(lifetime.error());
                  return from_void(
                      a.vaults->save_record(a.rid, a.client, *key, std::move(*value), *lifetime));
                });
  add_client_op(ops, "vault|remove_store_record",
                [](const ClientArgs& a, const runtime::Json& args) -> Reply {
                  auto key = text_arg(args, "key");
                  if (!key) return std::unexpected(key.error());
                  auto value = a.vaults->remove_record(a.rid, a.client, *key);
                  if (!value) return std::unexpected(value.error());
                  return bytes_json(*value);
                });
  ops.add("vault|save", [](App& app, OperationCall call) {
    auto vaults = service(app);
    if (!vaults) return call.respond(std::unexpected(vaults.error()));
    auto rid = rid_arg(call.args);
    if (!rid) return call.respond(std::unexpected(rid.error()));
    // Saving runs scrypt to wrap the file key, so it leaves the calling thread too; the page hears
    // back once the save has ended, well or badly.
    runtime::spawn([vaults = *vaults, rid = *rid, respond = std::move(call.respond)](
                       std::stop_token) { respond(from_void(vaults->save(rid))); });
  });
  // Allowed to the pages, but this vault keeps records only.
  for (const char* name : {"vault|save_secret", "vault|execute_procedure"}) {
    // name points to a string literal, so the captured pointer stays valid for the life of the
    // program.
    ops.add(name, [name](App&, OperationCall call) {
      call.respond(std::unexpected(fmt::format("{} is not supported by this vault", name)));
    });
  }
}

}  // namespace app_lib::shell

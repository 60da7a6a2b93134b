/*
 * Registers the operations a page can call, each under a `group|name` such as `store|get`, and
 * turns their JSON arguments into calls on the shell's services. The handlers here go through
 * add_sync, where the returned value is the answer, except opener|open_url, which takes the
 * responder along to a background task and answers from there. Services are looked up in the app's
 * managed state on each call, so registration needs none of them yet, and a missing one becomes an
 * error reply. Operations with nothing to tell answer null.
 */
#include "shell/operations.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <sys/utsname.h>

#include <fmt/format.h>

#include "runtime/child_process.hpp"
#include "runtime/log.hpp"
#include "runtime/task.hpp"
#include "runtime/utf8.hpp"
#include "shell/autostart.hpp"
#include "shell/deep_links.hpp"
#include "shell/files.hpp"
#include "shell/permissions.hpp"
#include "shell/store.hpp"
#include "shell/updater.hpp"
#include "shell/vault.hpp"

namespace app_lib::shell {
namespace {

namespace fs = std::filesystem;

// Adds an operation whose answer is ready at once.
void add_sync(Operations& ops, std::string name,
              std::function<Reply(App&, const OperationCall&)> fn) {
  // The answer is sent on the calling thread as soon as fn returns, so fn must be quick and must
  // not use call.respond itself.
  ops.add(std::move(name),
          [fn = std::move(fn)](App& app, OperationCall call) { call.respond(fn(app, call)); });
}

// Looks T up by type; `name` only fills the error text. The registry has no way to drop or replace
// a value, so the raw pointer stays valid as long as the registry does.
template <class T>
std::expected<T*, std::string> service(App& app, std::string_view name) {
  if (T* value = app.state().try_get<T>()) return value;
  return std::unexpected(fmt::format("the {} service is not running", name));
}

// Takes the list whole or not at all: a missing key, a value that is no array and a single
// non-text item, as in ["a", 1], give the same error. An empty list passes.
std::expected<std::vector<std::string>, std::string> texts_arg(const runtime::Json& args,
                                                               std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_array()) {
    return std::unexpected(fmt::format("argument `{}` must be a list of texts", key));
  }
  std::vector<std::string> out;
  for (const auto& item : *it) {
    if (!item.is_string())
      return std::unexpected(fmt::format("argument `{}` must be a list of texts", key));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Success carries no value, so the page gets JSON null; the error text goes through unchanged.
Reply from_void(const std::expected<void, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return nullptr;
}

void add_app(Operations& ops) {
  add_sync(ops, "app|version",
           [](App& app, const OperationCall&) -> Reply { return app.config().version; });
  add_sync(ops, "app|name",
           [](App& app, const OperationCall&) -> Reply { return app.config().product_name; });
  add_sync(ops, "app|identifier",
           [](App& app, const OperationCall&) -> Reply { return app.config().identifier; });
  add_sync(ops, "app|supports_multiple_windows",
           [](App&, const OperationCall&) -> Reply { return true; });
}

void add_autostart(Operations& ops) {
  add_sync(ops, "autostart|enable", [](App& app, const OperationCall&) -> Reply {
    auto autostart = service<Autostart>(app, "launch-at-login");
    if (!autostart) return std::unexpected(autostart.error());
    return from_void((*autostart)->enable());
  });
  add_sync(ops, "autostart|disable", [](App& app, const OperationCall&) -> Reply {
    auto autostart = service<Autostart>(app, "launch-at-login");
    if (!autostart) return std::unexpected(autostart.error());
    return from_void((*autostart)->disable());
  });
  add_sync(ops, "autostart|is_enabled", [](App& app, const OperationCall&) -> Reply {
    auto autostart = service<Autostart>(app, "launch-at-login");
    if (!autostart) return std::unexpected(autostart.error());
    auto enabled = (*autostart)->is_enabled();
    if (!enabled) return std::unexpected(enabled.error());
    return *enabled;
  });
}

void add_deep_link(Operations& ops) {
  add_sync(ops, "deep_link|get_current", [](App& app, const OperationCall&) -> Reply {
    auto links = service<DeepLinks>(app, "deep-link");
    if (!links) return std::unexpected(links.error());
    auto current = (*links)->current();
    // Null, not an empty value, tells the page that there is no current link.
    if (current.empty()) return nullptr;
    return current;
  });
}

// Names with "://" belong to the shell and the core (store://change, deep-link://new-url, ...).
std::expected<std::string, std::string> page_event_name(const runtime::Json& args) {
  // Checks only that a non-empty name is there. Reserved names pass, because a page may listen to
  // them; the emit handler below refuses them on its own.
  auto name = text_arg(args, "event");
  if (!name) return name;
  if (name->empty()) return std::unexpected(std::string("argument `event` must not be empty"));
  return name;
}

void add_event(Operations& ops) {
  add_sync(ops, "event|listen", [](App& app, const OperationCall& call) -> Reply {
    auto name = page_event_name(call.args);
    if (!name) return std::unexpected(name.error());
    app.events().page_listen(call.label, *name);
    return nullptr;
  });
  add_sync(ops, "event|unlisten", [](App& app, const OperationCall& call) -> Reply {
    auto name = page_event_name(call.args);
    if (!name) return std::unexpected(name.error());
    app.events().page_unlisten(call.label, *name);
    return nullptr;
  });
  // Shared by both emit operations. An empty target selects the untargeted emit, so emit_to has to
  // refuse an empty `target` before it gets here.
  auto emit = [](App& app, const OperationCall& call, std::string_view target) -> Reply {
    auto name = page_event_name(call.args);
    if (!name) return std::unexpected(name.error());
    if (name->find("://") != std::string::npos) {
      return std::unexpected(
          fmt::format("event `{}` is reserved for the shell", runtime::excerpt(*name)));
    }
    // The arguments are const here, and a const subscript cannot add a missing key, so presence is
    // checked first. An event without a payload carries null.
    runtime::Json payload =
        call.args.contains("payload") ? call.args["payload"] : runtime::Json(nullptr);
    if (target.empty()) return from_void(app.events().emit(*name, payload));
    return from_void(app.events().emit_to(target, *name, payload));
  };
  add_sync(ops, "event|emit",
           [emit](App& app, const OperationCall& call) { return emit(app, call, {}); });
  add_sync(ops, "event|emit_to", [emit](App& app, const OperationCall& call) -> Reply {
    auto target = text_arg(call.args, "target");
    if (!target) return std::unexpected(target.error());
    if (target->empty()) return std::unexpected(std::string("argument `target` must not be empty"));
    return emit(app, call, *target);
  });
}

void add_opener(Operations& ops, std::chrono::steady_clock::duration time_limit) {
  ops.add("opener|open_url", [time_limit](App& app, OperationCall call) {
    auto url = text_arg(call.args, "url");
    if (!url) return call.respond(std::unexpected(url.error()));
    if (!in_scope(app.config().opener_scope, *url)) {
      return call.respond(std::unexpected(
          fmt::format("URL not allowed by the opener: {}", runtime::excerpt(*url))));
    }
    // The desktop's opener may take a while; the main thread does not wait for it.
    runtime::spawn([url = *url, time_limit, respond = std::move(call.respond)](std::stop_token) {
      // The task outlives the handler and its `call`, so it owns a copy of the address and the
      // moved-out responder. Each path below answers exactly once.
      std::vector<std::string> args = {url};
      auto result = runtime::run_unattended("xdg-open", args, time_limit);
      // A timeout is also an error result, so it has to be picked out before the general check
      // below, which would report it as a failed start.
      if (!result && result.error().kind == runtime::ProcessError::Kind::timed_out) {
        // Without a desktop session to hand the address to, xdg-open runs the
        // browser itself and lasts as long as it: still running means opened.
        runtime::log::logger("app_lib::shell::operations")->info("{}", result.error().message);
        return respond(nullptr);
      }
      if (!result) {
        return respond(
            std::unexpected(fmt::format("failed to start `xdg-open`: {}", result.error().message)));
      }
      // Here xdg-open did start and end; a non-zero code is its way of saying that it could not
      // open the address.
      if (result->exit_code != 0) {
        return respond(std::unexpected(fmt::format("could not open {}", runtime::excerpt(url))));
      }
      respond(nullptr);
    });
  });
}

void add_os(Operations& ops) {
  // Takes a function that picks one field of utsname, and copies that field into a string because
  // the struct is gone when the lambda returns.
  auto uname_field = [](auto field) {
    utsname info{};
    ::uname(&info);
    return std::string(field(info));
  };
  add_sync(ops, "os|platform", [](App&, const OperationCall&) -> Reply { return "linux"; });
  add_sync(ops, "os|os_type", [](App&, const OperationCall&) -> Reply { return "linux"; });
  add_sync(ops, "os|family", [](App&, const OperationCall&) -> Reply { return "unix"; });
  add_sync(ops, "os|exe_extension", [](App&, const OperationCall&) -> Reply { return ""; });
  add_sync(ops, "os|arch", [uname_field](App&, const OperationCall&) -> Reply {
    return uname_field([](const utsname& u) { return u.machine; });
  });
  add_sync(ops, "os|version", [uname_field](App&, const OperationCall&) -> Reply {
    return uname_field([](const utsname& u) { return u.release; });
  });
  // Turns the environment's locale into a language tag: `de_DE.UTF-8` is cut at the dot to `de_DE`
  // and becomes `de-DE`. The variables go in POSIX order of precedence, and the first one that is
  // set and not empty decides alone.
  add_sync(ops, "os|locale", [](App&, const OperationCall&) -> Reply {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value == nullptr || *value == '\0') continue;
      std::string locale(value);
      locale = locale.substr(0, locale.find_first_of(".@"));
      // `C.UTF-8` has been cut to `C` by now. These names stand for no language, so the page gets
      // null, even if a later variable holds a real locale.
      if (locale == "C" || locale == "POSIX") return nullptr;
      std::replace(locale.begin(), locale.end(), '_', '-');
      return locale;
    }
    return nullptr;
  });
}

std::expected<fs::path, std::string> directory(App& app, std::string_view name) {
  const auto& id = app.config().identifier;
  // Appends the application's identifier to a base folder, so `appCache` is `cache` plus the
  // identifier; an error in finding the base passes through as it is.
  auto under =
      [&](std::expected<fs::path, std::string> base) -> std::expected<fs::path, std::string> {
    if (!base) return base;
    return *base / id;
  };
  if (name == "appData" || name == "appLocalData") return app.app_data_dir();
  if (name == "appConfig") return under(user_config_dir());
  if (name == "appCache") return under(user_cache_dir());
  if (name == "data") return user_data_dir();
  if (name == "config") return user_config_dir();
  if (name == "cache") return user_cache_dir();
  if (name == "temp") return fs::temp_directory_path();
  if (name == "home") {
    const char* home = std::getenv("HOME");
    // Only an absolute HOME counts; a relative one would depend on the working directory.
    if (home != nullptr && home[0] == '/') return fs::path(home);
    return std::unexpected(std::string("unknown path: the home directory is not set"));
  }
  return std::unexpected(fmt::format("unknown directory `{}`", runtime::excerpt(name)));
}

void add_path(Operations& ops) {
  add_sync(ops, "path|resolve_directory", [](App& app, const OperationCall& call) -> Reply {
    auto name = text_arg(call.args, "directory");
    if (!name) return std::unexpected(name.error());
    auto dir = directory(app, *name);
    if (!dir) return std::unexpected(dir.error());
    return dir->string();
  });
  add_sync(ops, "path|join", [](App&, const OperationCall& call) -> Reply {
    auto parts = texts_arg(call.args, "paths");
    if (!parts) return std::unexpected(parts.error());
    // Appending follows filesystem rules: `a`, `../b` and `c` normalise to `b/c`, while an
    // absolute part such as `/x` drops all before it. The work is on the text alone, so symbolic
    // links are not followed.
    fs::path joined;
    for (const auto& p : *parts) joined /= p;
    return joined.lexically_normal().string();
  });
  add_sync(ops, "path|resolve", [](App&, const OperationCall& call) -> Reply {
    auto parts = texts_arg(call.args, "paths");
    if (!parts) return std::unexpected(parts.error());
    // Unlike path|join this starts from the process's working directory, so relative parts come
    // out absolute and an empty list gives that directory.
    fs::path resolved = fs::current_path();
    for (const auto& p : *parts) resolved /= p;
    return resolved.lexically_normal().string();
  });
  // Registers an operation on a single `path` argument. `ops` is captured by reference, which
  // holds because this helper is used only while add_path runs; the handler it registers owns just
  // fn.
  auto with_path = [&ops](std::string name,
                          std::function<runtime::Json(const fs::path&, const runtime::Json&)> fn) {
    add_sync(ops, std::move(name), [fn = std::move(fn)](App&, const OperationCall& call) -> Reply {
      auto path = text_arg(call.args, "path");
      if (!path) return std::unexpected(path.error());
      return fn(fs::path(*path), call.args);
    });
  };
  with_path("path|normalize",
            [](const fs::path& p, const runtime::Json&) { return p.lexically_normal().string(); });
  with_path("path|is_absolute",
            [](const fs::path& p, const runtime::Json&) { return p.is_absolute(); });
  with_path("path|dirname",
            [](const fs::path& p, const runtime::Json&) { return p.parent_path().string(); });
  with_path("path|extname", [](const fs::path& p, const runtime::Json&) {
    // The dot is dropped: `a.tar.gz` gives `gz`. A leading dot starts no extension, so `.profile`
    // gives an empty text, and so does `a.`, whose extension is the dot alone.
    auto ext = p.extension().string();
    return ext.empty() ? ext : ext.substr(1);
  });
  with_path("path|basename", [](const fs::path& p, const runtime::Json& args) {
    std::string base = p.filename().string();
    if (auto ext = args.find("ext"); ext != args.end() && ext->is_string()) {
      const auto& suffix = ext->get_ref<const std::string&>();
      // The suffix goes only when something is left over: with ext `.txt`, `notes.txt` keeps 9 - 4
      // = 5 characters and becomes `notes`, but a file named `.txt` keeps its name.
      if (!suffix.empty() && base.size() > suffix.size() && base.ends_with(suffix)) {
        base.resize(base.size() - suffix.size());
      }
    }
    return base;
  });
}

// A store by the `rid` argument.
std::expected<std::shared_ptr<Store>, std::string> store_arg(App& app, const runtime::Json& args) {
  auto stores = service<StoreService>(app, "store");
  if (!stores) return std::unexpected(stores.error());
  auto rid = args.find("rid");
  // Negative, fractional and text ids stop here, so the conversion to an unsigned number below
  // cannot change the value.
  if (rid == args.end() || !rid->is_number_unsigned()) {
    return std::unexpected(std::string("argument `rid` must be a store's resource id"));
  }
  auto store = (*stores)->find(rid->get<std::uint64_t>());
  if (!store)
    return std::unexpected(
        fmt::format("no store with resource id {}", runtime::excerpt(rid->dump())));
  return store;
}

// The `path` argument of `operation`: a store's file name.
std::expected<std::string, std::string> store_path_arg(const runtime::Json& args,
                                                       std::string_view operation) {
  auto path = text_arg(args, "path");
  if (!path) return path;
  // Only a check: the text goes back as the page gave it, and StoreService applies store_file_name
  // again. Failing here first lets the error name the argument and the operation.
  if (auto name = store_file_name(*path); !name)
    return std::unexpected(invalid_args_error("path", operation, name.error()));
  return path;
}

void add_store(Operations& ops) {
  add_sync(ops, "store|load", [](App& app, const OperationCall& call) -> Reply {
    auto stores = service<StoreService>(app, "store");
    if (!stores) return std::unexpected(stores.error());
    auto path = store_path_arg(call.args, "store|load");
    if (!path) return std::unexpected(path.error());
    // Loading a file that is already open returns the same store, so both callers get the same
    // resource id.
    auto store = (*stores)->open(*path);
    if (!store) return std::unexpected(store.error());
    return (*store)->resource_id();
  });
  add_sync(ops, "store|get_store", [](App& app, const OperationCall& call) -> Reply {
    auto stores = service<StoreService>(app, "store");
    if (!stores) return std::unexpected(stores.error());
    auto path = store_path_arg(call.args, "store|get_store");
    if (!path) return std::unexpected(path.error());
    // Looks only among the stores already open and reads no file; null means not loaded.
    auto store = (*stores)->loaded(*path);
    if (!store) return nullptr;
    return store->resource_id();
  });
  // Wraps fn so that it runs on the store that `rid` names. As in with_path, the reference to
  // `ops` serves only during registration.
  auto with_store = [&ops](std::string name,
                           std::function<Reply(Store&, const runtime::Json&)> fn) {
    add_sync(ops, std::move(name),
             [fn = std::move(fn)](App& app, const OperationCall& call) -> Reply {
               auto store = store_arg(app, call.args);
               if (!store) return std::unexpected(store.error());
               return fn(**store, call.args);
             });
  };
  // Builds on with_store: the handler resolves `rid`, then `key`, then calls fn, so a bad store id
  // is reported before a missing key.
  auto with_key = [&with_store](
                      std::string name,
                      std::function<Reply(Store&, const std::string&, const runtime::Json&)> fn) {
    with_store(std::move(name),
               [fn = std::move(fn)](Store& store, const runtime::Json& args) -> Reply {
                 auto key = text_arg(args, "key");
                 if (!key) return std::unexpected(key.error());
                 return fn(store, *key, args);
               });
  };
  with_key("store|get", [](Store& store, const std::string& key, const runtime::Json&) -> Reply {
    auto value = store.get(key);
    // `exists` tells a stored null from a key that is not there, since `value` is null in both
    // cases.
    return runtime::Json{{"exists", value.has_value()}, {"value", value.value_or(nullptr)}};
  });
  with_key("store|set",
           [](Store& store, const std::string& key, const runtime::Json& args) -> Reply {
             auto value = args.find("value");
             // A call without `value` stores null, and the key then exists.
             store.set(key, value == args.end() ? runtime::Json(nullptr) : *value);
             return nullptr;
           });
  with_key("store|has", [](Store& store, const std::string& key, const runtime::Json&) -> Reply {
    return store.has(key);
  });
  with_key("store|delete", [](Store& store, const std::string& key, const runtime::Json&) -> Reply {
    return store.remove(key);
  });
  with_store("store|clear", [](Store& store, const runtime::Json&) -> Reply {
    store.clear();
    return nullptr;
  });
  // Stores have no defaults, so a reset empties them.
  with_store("store|reset", [](Store& store, const runtime::Json&) -> Reply {
    store.clear();
    return nullptr;
  });
  with_store("store|keys",
             [](Store& store, const runtime::Json&) -> Reply { return store.keys(); });
  with_store("store|values",
             [](Store& store, const runtime::Json&) -> Reply { return store.values(); });
  with_store("store|entries", [](Store& store, const runtime::Json&) -> Reply {
    runtime::Json entries = runtime::Json::array();
    for (auto& [key, value] : store.entries())
      entries.push_back(runtime::Json::array({key, value}));
    return entries;
  });
  with_store("store|length",
             [](Store& store, const runtime::Json&) -> Reply { return store.length(); });
  with_store("store|reload",
             [](Store& store, const runtime::Json&) -> Reply { return from_void(store.reload()); });
  with_store("store|save",
             [](Store& store, const runtime::Json&) -> Reply { return from_void(store.save()); });
}

}  // namespace

// The opener's limit is copied into its handler, so `limits` need only last for this call.
void add_core_operations(Operations& operations, const OperationLimits& limits) {
  add_app(operations);
  add_autostart(operations);
  add_deep_link(operations);
  add_event(operations);
  add_opener(operations, limits.opener);
  add_os(operations);
  add_path(operations);
  add_store(operations);
  add_updater_operations(operations);
  add_vault_operations(operations);
}

}  // namespace app_lib::shell

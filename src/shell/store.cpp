/*
 * Keeps JSON objects in memory and in files of the data folder, and writes changes back after a
 * delay. StoreService opens each file once and hands out the shared Store; set, remove and clear
 * send events and set a save deadline with the service, whose thread later calls Store::save. A
 * change locks the store's mutex_ and then the service's, so nothing may take a store's lock while
 * holding the service's. Stores refer back to their service, which must outlive their use.
 */
#include "shell/store.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "runtime/files.hpp"
#include "runtime/log.hpp"
#include "runtime/os_error.hpp"
#include "runtime/utf8.hpp"
#include "shell/files.hpp"

namespace app_lib::shell {
namespace {

auto& log() {
  static auto logger = runtime::log::logger("app_lib::shell::store");
  return logger;
}

// Why a store file gives no object; `damaged` when its bytes were read and
// hold none (cut, hand-edited, nested too deep), not when the system refused them.
struct Unreadable {
  std::string message;
  bool damaged = false;
};

std::expected<runtime::Json, Unreadable> read_store_file(const std::filesystem::path& path) {
  bool absent = false;
  auto text = runtime::read_file(path, absent);
  if (!text) return std::unexpected(Unreadable{text.error()});
  // A file that does not exist counts as an empty store, not as an error.
  if (absent) return runtime::Json::object();
  auto data = runtime::parse_outside(*text);
  if (data && data->is_object()) return std::move(*data);
  // Only nesting that is too deep adds its reason. Other broken text, and valid JSON such as a
  // list, get the bare message.
  const std::string why = data || !data.error().too_deep ? "" : ": " + data.error().reason;
  return std::unexpected(
      Unreadable{fmt::format("store file {} is not a JSON object{}", path.string(), why), true});
}

// Renames a damaged file to a free `<name>.damaged-<UTC time>[-n]` beside it,
// so that its store can start empty without losing a byte of it. The name is no
// store's, and no save temporary's either.
std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path) {
  const auto stem =
      path.string() + fmt::format(".damaged-{:%Y%m%dT%H%M%SZ}", fmt::gmtime(std::time(nullptr)));
  std::filesystem::path aside = stem;
  std::error_code ec;
  // rename would replace an existing file, so a free name is sought first: the plain one, then
  // `-2`, `-3`. symlink_status does not follow links, so a dangling link counts as taken too.
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(aside, ec)); ++n) {
    aside = fmt::format("{}-{}", stem, n);
  }
  if (::rename(path.c_str(), aside.c_str()) != 0) return std::unexpected(runtime::os_error(errno));
  return aside;
}

}  // namespace

std::expected<std::filesystem::path, std::string> store_file_name(std::string_view file_name) {
  std::filesystem::path name(file_name);
  bool escapes = file_name.empty() || name.is_absolute();
  // One `..` anywhere is enough to refuse, even in `a/../b.json`; a subfolder as in `sub/b.json`
  // is accepted.
  for (const auto& part : name) escapes = escapes || part == "..";
  if (escapes)
    return std::unexpected(fmt::format("invalid store path: {}", runtime::excerpt(file_name)));
  // The other files of the data folder (the vault, a moved-aside file) are never stores.
  const std::string file = name.filename().string();
  // Five is the length of `.json`, so at least one character must come before it.
  if (file.size() <= 5 || !file.ends_with(".json"))
    return std::unexpected(
        fmt::format("invalid store name: {} (not a .json file)", runtime::excerpt(file_name)));
  return name;
}

Store::Store(StoreService& service, std::uint64_t resource_id, std::filesystem::path path,
             runtime::Json data)
    : service_(service),
      resource_id_(resource_id),
      path_(std::move(path)),
      data_(std::move(data)) {}

std::optional<runtime::Json> Store::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

bool Store::has(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return data_.contains(key);
}

void Store::set(const std::string& key, runtime::Json value) {
  std::lock_guard lock(mutex_);
  data_[key] = std::move(value);
  changed(key, &data_[key]);
}

bool Store::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = data_.find(key);
  if (it == data_.end()) return false;
  // The key is copied first, as erasing destroys the one the iterator refers to.
  std::string removed = it.key();
  data_.erase(it);
  changed(removed, nullptr);
  return true;
}

void Store::clear() {
  std::lock_guard lock(mutex_);
  runtime::Json old = std::exchange(data_, runtime::Json::object());
  for (const auto& [key, value] : old.items()) changed(key, nullptr);
  // Written back even when it was empty, so a deleted file reappears as {}.
  service_.schedule(this);
}

std::vector<std::string> Store::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [key, value] : data_.items()) out.push_back(key);
  return out;
}

std::vector<runtime::Json> Store::values() const {
  std::lock_guard lock(mutex_);
  return std::vector<runtime::Json>(data_.begin(), data_.end());
}

std::vector<std::pair<std::string, runtime::Json>> Store::entries() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, runtime::Json>> out;
  for (const auto& [key, value] : data_.items()) out.emplace_back(key, value);
  return out;
}

std::size_t Store::length() const {
  std::lock_guard lock(mutex_);
  return data_.size();
}

std::expected<void, std::string> Store::reload() {
  // The file is read before the lock is taken, and a failure leaves the content in memory as it
  // was. No change events are sent, and a damaged file is only reported, not moved aside as in
  // open.
  auto data = read_store_file(path_);
  if (!data) return std::unexpected(data.error().message);
  std::lock_guard lock(mutex_);
  data_ = std::move(*data);
  return {};
}

std::expected<void, std::string> Store::save() {
  std::lock_guard saving(save_mutex_);
  // The deadline goes before the text is taken: a change made after this line sets a new one and
  // is saved later. Cancelling after the snapshot could drop the deadline of a change that the
  // text misses. save_mutex_ keeps two saves from overlapping, so older text cannot land on newer.
  service_.cancel(this);
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = runtime::to_text(data_, 2);
  }
  return write_file_atomically(path_, text + "\n");
}

// Called with mutex_ held, so notifications leave in the order of the changes.
void Store::changed(std::string_view key, const runtime::Json* value) {
  runtime::Json payload = runtime::Json::object();
  payload["resourceId"] = resource_id_;
  payload["key"] = key;
  payload["value"] = value != nullptr ? *value : runtime::Json(nullptr);
  payload["exists"] = value != nullptr;
  service_.emit_("store://change", payload);
  service_.schedule(this);
}

// saver_ starts its thread at once, and members are initialised in the order of declaration, so
// what run_saver uses has to be declared before it.
StoreService::StoreService(DataDir data_dir, Emit emit, std::chrono::milliseconds autosave_delay)
    : data_dir_(std::move(data_dir)),
      emit_(std::move(emit)),
      delay_(autosave_delay),
      saver_([this](std::stop_token stop) { run_saver(stop); }) {}

StoreService::~StoreService() {
  // The thread ends first, so that it does not save alongside the last save_all, which writes each
  // open store, changed or not.
  saver_.request_stop();
  saver_.join();
  save_all();
}

std::expected<std::shared_ptr<Store>, std::string> StoreService::open(std::string_view file_name) {
  auto name = store_file_name(file_name);
  if (!name) return std::unexpected(name.error());
  auto dir = data_dir_();
  if (!dir) return std::unexpected(dir.error());
  // Normalised so that `a.json` and `./a.json` are one key and thus one store.
  auto path = (*dir / *name).lexically_normal();

  // Held through the read as well, so two calls for one file cannot both create a store.
  std::lock_guard lock(mutex_);
  if (auto it = stores_.find(path); it != stores_.end()) return it->second;
  auto data = read_store_file(path);
  // A damaged file would keep its store from opening at every start: it goes
  // aside and the store starts empty. One the system refuses stays, unopened,
  // so that nothing overwrites it.
  if (!data && data.error().damaged) {
    auto aside = move_aside(path);
    if (!aside) {
      return std::unexpected(
          fmt::format("{}, and it cannot be moved aside: {}", data.error().message, aside.error()));
    }
    log()->warn("{}; moved to {}, the store starts empty", data.error().message, aside->string());
    data = runtime::Json::object();
  }
  if (!data) return std::unexpected(data.error().message);
  auto store = std::make_shared<Store>(*this, next_id_++, path, std::move(*data));
  stores_.emplace(path, store);
  return store;
}

std::shared_ptr<Store> StoreService::find(std::uint64_t resource_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& [path, store] : stores_) {
    if (store->resource_id() == resource_id) return store;
  }
  return nullptr;
}

std::shared_ptr<Store> StoreService::loaded(std::string_view file_name) const {
  auto name = store_file_name(file_name);
  auto dir = data_dir_();
  if (!name || !dir) return nullptr;
  std::lock_guard lock(mutex_);
  auto it = stores_.find((*dir / *name).lexically_normal());
  return it == stores_.end() ? nullptr : it->second;
}

void StoreService::save_all() {
  // save takes the service's mutex_ through cancel, so the list is copied under the lock and
  // worked through without it.
  std::vector<std::shared_ptr<Store>> all;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [path, store] : stores_) all.push_back(store);
  }
  for (const auto& store : all) {
    if (auto saved = store->save(); !saved) log()->error("{}", saved.error());
  }
}

void StoreService::schedule(Store* store) {
  std::lock_guard lock(mutex_);
  // Each change moves the deadline on: with a delay of 100 ms, changes at 0 and 60 ms lead to one
  // write at 160 ms.
  pending_[store] = std::chrono::steady_clock::now() + delay_;
  wake_.notify_all();
}

void StoreService::cancel(Store* store) {
  std::lock_guard lock(mutex_);
  pending_.erase(store);
}

void StoreService::run_saver(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (pending_.empty()) {
      wake_.wait(lock, stop, [&] { return !pending_.empty(); });
      continue;
    }
    auto next = pending_.begin();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->second < next->second) next = it;
    }
    if (std::chrono::steady_clock::now() < next->second) {
      // Copied because the wait releases the lock, and the entry may then be postponed or erased.
      // The predicate is false throughout, so only the time or a stop ends the wait; the loop then
      // looks at the deadlines afresh.
      auto deadline = next->second;
      wake_.wait_until(lock, stop, deadline, [] { return false; });
      continue;
    }
    Store* store = next->first;
    // save locks mutex_ itself, in cancel, which also removes this entry. A failed save is
    // therefore not repeated in a tight loop; the next change or save writes again.
    lock.unlock();
    if (auto saved = store->save(); !saved) log()->error("{}", saved.error());
    lock.lock();
  }
}

}  // namespace app_lib::shell

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/json.hpp"

namespace app_lib::shell {

class StoreService;

// A store's file name, relative to the data folder and inside it, of a `.json`
// file; the error says why not.
std::expected<std::filesystem::path, std::string> store_file_name(std::string_view file_name);

// One JSON object kept in memory and written to one file. Every change sends
// "store://change" and arms the automatic save.
class Store {
 public:
  std::uint64_t resource_id() const { return resource_id_; }
  const std::filesystem::path& path() const { return path_; }

  std::optional<runtime::Json> get(std::string_view key) const;
  bool has(std::string_view key) const;
  void set(const std::string& key, runtime::Json value);
  // False when the key was absent (then nothing is sent).
  bool remove(std::string_view key);
  void clear();
  std::vector<std::string> keys() const;
  std::vector<runtime::Json> values() const;
  std::vector<std::pair<std::string, runtime::Json>> entries() const;
  std::size_t length() const;

  // Reads the file again, replacing what is in memory; a failure keeps memory as it was.
  std::expected<void, std::string> reload();
  // Writes now and drops a pending automatic save.
  std::expected<void, std::string> save();

  Store(StoreService& service, std::uint64_t resource_id, std::filesystem::path path,
        runtime::Json data);

 private:
  void changed(std::string_view key, const runtime::Json* value);

  StoreService& service_;
  const std::uint64_t resource_id_;
  const std::filesystem::path path_;
  mutable std::mutex mutex_;  // guards data_
  std::mutex save_mutex_;     // one file write at a time
  runtime::Json data_;
};

// Opens stores by file name under the application data folder, one shared
// store per file, and saves them 100 ms after their last change and at exit.
// A file whose bytes hold no JSON object is moved aside and its store starts empty.
class StoreService {
 public:
  using DataDir = std::function<std::expected<std::filesystem::path, std::string>()>;
  using Emit = std::function<void(std::string_view name, const runtime::Json& payload)>;

  StoreService(DataDir data_dir, Emit emit,
               std::chrono::milliseconds autosave_delay = std::chrono::milliseconds(100));
  ~StoreService();  // saves every open store

  std::expected<std::shared_ptr<Store>, std::string> open(std::string_view file_name);
  std::shared_ptr<Store> find(std::uint64_t resource_id) const;
  // The store of a file name when it is open already.
  std::shared_ptr<Store> loaded(std::string_view file_name) const;
  void save_all();

 private:
  friend class Store;
  void schedule(Store* store);
  void cancel(Store* store);
  void run_saver(std::stop_token stop);

  DataDir data_dir_;
  Emit emit_;
  const std::chrono::milliseconds delay_;
  mutable std::mutex mutex_;  // guards the maps below
  std::condition_variable_any wake_;
  std::map<std::filesystem::path, std::shared_ptr<Store>> stores_;
  std::map<Store*, std::chrono::steady_clock::time_point> pending_;
  std::uint64_t next_id_ = 1;
  std::jthread saver_;  // last: stops and joins before the maps go
};

}  // namespace app_lib::shell

#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/updater/failure.hpp"
#include "shell/updater/http.hpp"

// The self-update of an installed copy: ask the update service, download the
// package, check its minisign signature, unpack it beside the installed folder
// and swap the two folders by rename.
namespace app_lib::shell::updater {

// An installed copy is the unpacked release archive: this file marks its folder,
// which holds the launcher `quavely` and the program in `libexec/quavely`.
inline constexpr const char* kPackageMarker = ".quavely-package";
inline constexpr const char* kProgramName = "quavely";

struct Settings {
  std::vector<std::string>
      endpoints;           // with {{target}}, {{arch}}, {{current_version}}, {{bundle_type}}
  std::string public_key;  // Base64 of a minisign public key file
  std::string current_version;
  std::filesystem::path install_dir;  // the installed copy's folder, holding the marker
  std::string target = "linux";
  std::string arch = "x86_64";
  std::string bundle_type = "tar.gz";
  http::Limits limits;
  // Swaps two folders in one step; a test can make it fail.
  std::function<std::expected<void, std::string>(const std::filesystem::path&,
                                                 const std::filesystem::path&)>
      exchange;
};

struct Update {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  std::string url;
  std::string signature;  // Base64 of the .minisig file
};

struct DownloadEvent {
  enum class Kind { started, progress, finished } kind;
  std::optional<std::uint64_t> content_length;  // started
  std::size_t chunk_length = 0;                 // progress
};

class Service {
 public:
  explicit Service(Settings settings);

  // Nothing when the service has no newer version, or when this copy cannot update
  // itself (without asking the service); an error for a failed check.
  std::expected<std::optional<Update>, std::string> check() const;

  // Installs only a package whose signature verifies and that names exactly the
  // offered version, newer than the running one, for this platform (in its marker,
  // and in the signature's trusted comment where that names a release). Leaves the
  // installed folder as it was unless the whole new one is in place, and no staging
  // folder behind, whatever fails.
  std::expected<void, Failure> download_and_install(
      const Update& update, const std::function<void(const DownloadEvent&)>& on_event);

  // The update last handed to pages, by resource id: a new answer of the service
  // replaces it, so that no older one (with its signature) is installed after it.
  std::uint64_t hold(Update update);
  void forget_held();
  std::optional<Update> held(std::uint64_t rid) const;

  // Why this copy cannot update itself; nothing for an installed copy.
  std::optional<std::string> not_updatable() const;
  // "linux-x86_64", as release archives and their markers name it.
  std::string platform() const;

  const Settings& settings() const { return settings_; }

 private:
  std::expected<std::optional<Update>, std::string> check_endpoint(
      const std::string& endpoint) const;
  std::expected<void, Failure> install(const Update& update,
                                       const std::function<void(const DownloadEvent&)>& on_event,
                                       const std::filesystem::path& staging);
  std::expected<void, std::string> names_the_offer(std::string_view release,
                                                   const Update& update) const;

  Settings settings_;
  http::UrlPolicy policy_;
  std::atomic_bool installing_ = false;
  mutable std::mutex mutex_;
  std::optional<std::pair<std::uint64_t, Update>> held_;
  std::uint64_t next_rid_ = 1;
};

// Removes the staging folders that an install interrupted by a crash or a power loss
// left beside the installed copy in `install_dir`: only real folders of the updater's
// own naming, owned by this user, that no running install holds; links are left alone.
void remove_stale_staging(const std::filesystem::path& install_dir);

// The endpoint with its placeholders filled in.
std::string fill_endpoint(std::string endpoint, const Settings& settings);

// renameat2(RENAME_EXCHANGE), or two renames put back on failure where the
// file system cannot exchange.
std::expected<void, std::string> exchange_folders(const std::filesystem::path& a,
                                                  const std::filesystem::path& b);

}  // namespace app_lib::shell::updater

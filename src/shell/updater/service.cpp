#include "shell/updater/service.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "runtime/json.hpp"
#include "runtime/log.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/unpack.hpp"
#include "shell/updater/version.hpp"

namespace app_lib::shell::updater {
namespace {

namespace fs = std::filesystem;

auto log() {
  return runtime::log::logger("app_lib::shell::updater");
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::expected<std::optional<std::string>, std::string> optional_text(const runtime::Json& answer,
                                                                     const char* key) {
  auto it = answer.find(key);
  if (it == answer.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(fmt::format("`{}` is not a text", key));
  return it->get<std::string>();
}

std::expected<std::pair<std::string, std::string>, std::string> package_of(
    const runtime::Json& holder) {
  auto url = holder.find("url");
  auto signature = holder.find("signature");
  if (url == holder.end() || !url->is_string() || signature == holder.end() ||
      !signature->is_string()) {
    return std::unexpected(std::string("`url` and `signature` must be texts"));
  }
  return std::pair{url->get<std::string>(), signature->get<std::string>()};
}

// A folder of our own beside `install_dir`, on the same file system, so that rename swaps.
std::expected<fs::path, std::string> make_staging(const fs::path& install_dir) {
  std::string pattern =
      (install_dir.parent_path() / ("." + install_dir.filename().string() + "-update-XXXXXX"))
          .string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(fmt::format("no room for the update beside {}: {}", install_dir.string(),
                                       std::strerror(errno)));
  }
  return fs::path(pattern);
}

// Removes the staging folder whatever happens after it was made.
class StagingGuard {
 public:
  explicit StagingGuard(fs::path path) : path_(std::move(path)) {}
  ~StagingGuard() {
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (ec) log()->warn("the update's staging folder {} stays: {}", path_.string(), ec.message());
  }
  StagingGuard(const StagingGuard&) = delete;
  StagingGuard& operator=(const StagingGuard&) = delete;

 private:
  fs::path path_;
};

bool is_program(const fs::path& file) {
  std::error_code ec;
  auto status = fs::symlink_status(file, ec);
  return fs::is_regular_file(status) &&
         (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// The one folder the archive holds, with the launcher and the program in it: the
// restart after the swap starts the one, which starts the other.
std::expected<fs::path, std::string> new_folder(const fs::path& unpacked) {
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(unpacked, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  if (ec) return std::unexpected("the unpacked package cannot be read: " + ec.message());
  if (entries.size() != 1 || fs::is_symlink(fs::symlink_status(entries[0], ec)) ||
      !fs::is_directory(fs::symlink_status(entries[0], ec))) {
    return std::unexpected(std::string("the package does not hold one program folder"));
  }
  if (!is_program(entries[0] / kProgramName) ||
      !is_program(entries[0] / "libexec" / kProgramName)) {
    return std::unexpected(std::string("the package does not hold the program"));
  }
  if (!fs::is_regular_file(fs::symlink_status(entries[0] / kPackageMarker, ec))) {
    return std::unexpected(std::string("the package is not a quavely release"));
  }
  return entries[0];
}

}  // namespace

std::string fill_endpoint(std::string endpoint, const Settings& settings) {
  replace_all(endpoint, "{{target}}", settings.target);
  replace_all(endpoint, "{{arch}}", settings.arch);
  replace_all(endpoint, "{{current_version}}", settings.current_version);
  replace_all(endpoint, "{{bundle_type}}", settings.bundle_type);
  return endpoint;
}

std::expected<void, std::string> exchange_folders(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
  int error = errno;
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) {
    return std::unexpected(
        fmt::format("the new version cannot be put in place: {}", std::strerror(error)));
  }
  // No exchange on this file system: b aside, a in, and b back if a cannot go in.
  fs::path aside = a.parent_path() / (a.filename().string() + ".previous");
  if (std::rename(b.c_str(), aside.c_str()) != 0) {
    return std::unexpected(
        fmt::format("the new version cannot be put in place: {}", std::strerror(errno)));
  }
  if (std::rename(a.c_str(), b.c_str()) != 0) {
    int second = errno;
    if (std::rename(aside.c_str(), b.c_str()) != 0) {
      log()->error("the installed folder could not be put back from {}", aside.string());
    }
    return std::unexpected(
        fmt::format("the new version cannot be put in place: {}", std::strerror(second)));
  }
  return {};
}

Service::Service(Settings settings) : settings_(std::move(settings)) {
  if (!settings_.exchange) settings_.exchange = exchange_folders;
  // Plain http only for a test's service on this machine, named by the endpoint setting.
  policy_.allow_loopback_http = !settings_.endpoints.empty();
  for (const auto& endpoint : settings_.endpoints) {
    policy_.allow_loopback_http = policy_.allow_loopback_http && http::is_loopback_http(endpoint);
  }
}

std::expected<std::optional<Update>, std::string> Service::check() const {
  if (settings_.endpoints.empty()) return std::unexpected(std::string("no update endpoint is set"));
  std::string last_error;
  // The first endpoint that answers decides.
  for (const auto& endpoint : settings_.endpoints) {
    auto result = check_endpoint(fill_endpoint(endpoint, settings_));
    if (result) return result;
    last_error = result.error();
    log()->warn("update check at {} failed: {}", endpoint, last_error);
  }
  return std::unexpected(last_error);
}

std::expected<std::optional<Update>, std::string> Service::check_endpoint(
    const std::string& url) const {
  auto current = parse_version(settings_.current_version);
  if (!current) {
    return std::unexpected(fmt::format("the running version `{}` is not a semantic version",
                                       settings_.current_version));
  }
  auto answer = http::get(policy_, settings_.limits, url, "quavely/" + settings_.current_version);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status == 204) return std::nullopt;
  if (answer->status != 200) {
    return std::unexpected(fmt::format("the update service answered status {}", answer->status));
  }
  auto json = runtime::parse_outside(answer->body).value_or(nullptr);
  if (!json.is_object()) {
    return std::unexpected(std::string("the update service's answer is not a JSON object"));
  }
  auto unreadable = [](const std::string& why) {
    return std::unexpected("the update service's answer cannot be read: " + why);
  };
  const runtime::Json* version_field = nullptr;
  for (const char* key : {"version", "name"}) {
    if (auto it = json.find(key); it != json.end() && it->is_string()) {
      version_field = &*it;
      break;
    }
  }
  if (version_field == nullptr) return unreadable("it has no `version`");
  const auto& version_text = version_field->get_ref<const std::string&>();
  auto offered = parse_version(version_text);
  if (!offered) return unreadable(fmt::format("`{}` is not a semantic version", version_text));
  if (!(*offered > *current)) return std::nullopt;

  Update update;
  update.current_version = settings_.current_version;
  update.version = version_text.starts_with('v') ? version_text.substr(1) : version_text;
  auto notes = optional_text(json, "notes");
  if (!notes) return unreadable(notes.error());
  update.body = *notes;
  auto date = optional_text(json, "pub_date");
  if (!date) return unreadable(date.error());
  update.date = *date;
  std::expected<std::pair<std::string, std::string>, std::string> package =
      std::unexpected(std::string());
  if (auto platforms = json.find("platforms"); platforms != json.end()) {
    std::string name = settings_.target + "-" + settings_.arch;
    if (!platforms->is_object()) return unreadable("`platforms` is not an object");
    auto entry = platforms->find(name);
    if (entry == platforms->end() || !entry->is_object()) {
      return unreadable(fmt::format("it offers no package for {}", name));
    }
    package = package_of(*entry);
  } else {
    package = package_of(json);
  }
  if (!package) return unreadable(package.error());
  if (auto allowed = http::check_url(policy_, package->first); !allowed) {
    return unreadable(allowed.error());
  }
  update.url = package->first;
  update.signature = package->second;
  return update;
}

std::expected<void, std::string> Service::download_and_install(
    const Update& update, const std::function<void(const DownloadEvent&)>& on_event) {
  if (installing_.exchange(true)) {
    return std::unexpected(std::string("an update is being installed already"));
  }
  struct Done {
    std::atomic_bool& flag;
    ~Done() { flag = false; }
  } done{installing_};
  const auto& dir = settings_.install_dir;
  std::error_code ec;
  if (dir.empty() || !fs::is_regular_file(fs::status(dir / kPackageMarker, ec))) {
    return std::unexpected(
        std::string("this copy of quavely was not installed from a release archive, so it cannot "
                    "update itself"));
  }
  // Before anything is downloaded: a key the program cannot read verifies nothing.
  if (auto key = minisign::decode_public_key(settings_.public_key); !key) {
    return std::unexpected("the program's update key is unusable: " + key.error());
  }
  auto staging = make_staging(dir);
  if (!staging) return std::unexpected(staging.error());
  StagingGuard guard(*staging);
  auto result = install(update, on_event, *staging);
  if (!result) log()->error("update to {} failed: {}", update.version, result.error());
  return result;
}

std::expected<void, std::string> Service::install(
    const Update& update, const std::function<void(const DownloadEvent&)>& on_event,
    const fs::path& staging) {
  const fs::path package = staging / "package.tar.gz";
  http::DownloadEvents events;
  events.started = [&](std::optional<std::uint64_t> length) {
    on_event({DownloadEvent::Kind::started, length, 0});
  };
  events.chunk = [&](std::size_t n) { on_event({DownloadEvent::Kind::progress, std::nullopt, n}); };
  if (auto downloaded = http::download(policy_, settings_.limits, update.url,
                                       "quavely/" + settings_.current_version, package, events);
      !downloaded) {
    return downloaded;
  }
  on_event({DownloadEvent::Kind::finished, std::nullopt, 0});

  // The signature first: nothing of an unverified package is ever unpacked.
  auto key = minisign::decode_public_key(settings_.public_key);
  if (!key) return std::unexpected("the program's update key is unusable: " + key.error());
  auto signature = minisign::decode_signature(update.signature);
  if (!signature) return std::unexpected(signature.error());
  if (auto verified = minisign::verify_file(*key, *signature, package); !verified) return verified;

  const fs::path unpacked = staging / "unpacked";
  std::error_code ec;
  fs::create_directory(unpacked, ec);
  if (ec) return std::unexpected("the package cannot be unpacked: " + ec.message());
  if (auto done = unpack(package, unpacked); !done) return done;
  fs::remove(package, ec);
  auto folder = new_folder(unpacked);
  if (!folder) return std::unexpected(folder.error());
  // After the exchange the old folder sits in the staging folder, which then goes.
  if (auto swapped = settings_.exchange(*folder, settings_.install_dir); !swapped) return swapped;
  log()->info("version {} installed in {}", update.version, settings_.install_dir.string());
  return {};
}

std::uint64_t Service::hold(Update update) {
  std::lock_guard lock(mutex_);
  auto rid = next_rid_++;
  held_.emplace(rid, std::move(update));
  return rid;
}

std::optional<Update> Service::held(std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = held_.find(rid);
  if (it == held_.end()) return std::nullopt;
  return it->second;
}

}  // namespace app_lib::shell::updater

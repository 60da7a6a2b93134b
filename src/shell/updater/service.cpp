/*
 * Finds a newer release, downloads it and swaps it for the installed folder. check() turns a
 * service's JSON answer into an Update, hold() keeps one under a numbered id, and
 * download_and_install() runs the install in a locked staging folder beside the installed one. The
 * order there matters: download, signature, unpacking, marker, exchange. A failure before the
 * exchange leaves the installed folder untouched, and StagingGuard then removes the staging
 * folder. remove_stale_staging() clears what a process that died left behind, and uses the lock to
 * tell it from a folder in use.
 */
#include "shell/updater/service.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// The search resumes behind the inserted text, so a value that contains `from` is not replaced
// again: "a" to "aa" turns "ab" into "aab" and ends, where a search from the same place would go
// on for ever. `from` must not be empty, since an empty text is found everywhere.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A missing key and a JSON null both give nothing, a string gives its text, and another type is an
// error, so the caller can tell an answer without notes from a malformed one.
std::expected<std::optional<std::string>, std::string> optional_text(const runtime::Json& answer,
                                                                     const char* key) {
  auto it = answer.find(key);
  if (it == answer.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(fmt::format("`{}` is not a text", key));
  return it->get<std::string>();
}

// Checks presence and type alone. A url that the policy refuses is caught later in check_endpoint,
// and a signature that does not decode is caught in install.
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

std::unexpected<Failure> refused(FailureKind kind, std::string message) {
  return std::unexpected(Failure{kind, std::move(message)});
}

// make_staging and remove_stale_staging both build on this name, so a change here also decides
// which leftovers are found. An installed folder `quavely` gives ".quavely-update-", and a full
// staging name is that plus six characters, such as ".quavely-update-Ab3xQ9".
std::string staging_prefix(const fs::path& install_dir) {
  return "." + install_dir.filename().string() + "-update-";
}
constexpr std::size_t kStagingSuffix = 6;  // mkdtemp's XXXXXX

// A folder of our own beside `install_dir`, on the same file system, so that rename
// swaps. Locked while the install runs, so that a start's clean-up leaves it alone.
struct Staging {
  fs::path path;
  // -1 means that no descriptor is open, so there is nothing to close.
  int lock = -1;
};

std::expected<Staging, Failure> make_staging(const fs::path& install_dir) {
  // mkdtemp writes the chosen name over the six X in place, so after the call `pattern` is the
  // path of the folder it made.
  std::string pattern =
      (install_dir.parent_path() / (staging_prefix(install_dir) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    // Saved at once, because the calls that build the message may change errno.
    int error = errno;
    return std::unexpected(Failure{kind_of_write_error(error, FailureKind::install),
                                   fmt::format("no room for the update beside {}: {}",
                                               install_dir.string(), std::strerror(error))});
  }
  // The lock belongs to this open descriptor and ends when it is closed or the process dies, so a
  // crash leaves a folder that counts as idle. O_CLOEXEC keeps a program started meanwhile from
  // inheriting the descriptor and holding the lock on.
  Staging staging{pattern, ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (staging.lock >= 0) (void)::flock(staging.lock, LOCK_EX);
  return staging;
}

// Removes the staging folder whatever happens after it was made.
class StagingGuard {
 public:
  // Takes over the folder and the descriptor. Copying is deleted because a second guard would
  // remove the folder and close the descriptor again.
  explicit StagingGuard(Staging staging) : staging_(std::move(staging)) {}
  ~StagingGuard() {
    std::error_code ec;
    // The folder goes before the descriptor is closed: the lock still holds during the removal, so
    // another process's clean-up does not work on the same folder. The error_code form is needed
    // because an exception leaving a destructor would end the program.
    fs::remove_all(staging_.path, ec);
    if (ec) {
      log()->warn("the update's staging folder {} stays: {}", staging_.path.string(), ec.message());
    }
    if (staging_.lock >= 0) ::close(staging_.lock);
  }
  StagingGuard(const StagingGuard&) = delete;
  StagingGuard& operator=(const StagingGuard&) = delete;

 private:
  Staging staging_;
};

bool is_staging_name(const std::string& name, const std::string& prefix) {
  // The exact length is tested first, which also makes the offset into `name` below valid. With
  // the 16 characters of ".quavely-update-" a name must have 22, so ".quavely-update-old" with 19
  // is not taken for a staging folder.
  if (name.size() != prefix.size() + kStagingSuffix || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

// The first line of a small text file; nothing when it cannot be read.
std::optional<std::string> first_line(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  // An empty file gives nothing, while a file with just a line break gives an empty text. The line
  // break is dropped but a carriage return is kept, so a marker with Windows line ends would not
  // match in names_the_offer.
  if (!in || !std::getline(in, line) || line.size() > 256) return std::nullopt;
  return line;
}

// A runnable regular file at `relative` below `folder`, reached through real folders
// only: a link on the way (libexec -> .) could make the program the launcher.
bool is_program(const fs::path& folder, const fs::path& relative) {
  std::error_code ec;
  fs::path at = folder;
  // Walks the path one part at a time, since a status of the whole path would follow links in its
  // middle. For libexec/quavely, `libexec` must be a real folder before `quavely` is looked at. A
  // missing part has a status that is neither file nor folder, so it gives false without a look at
  // `ec`.
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    at /= *part;
    auto status = fs::symlink_status(at, ec);
    if (std::next(part) == relative.end()) {
      return fs::is_regular_file(status) &&
             (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
    }
    if (!fs::is_directory(status)) return false;
  }
  return false;
}

// The one folder the archive holds, with the launcher and the program in it: the
// restart after the swap starts the one, which starts the other.
std::expected<fs::path, std::string> new_folder(const fs::path& unpacked) {
  std::error_code ec;
  std::vector<fs::path> entries;
  // The error_code forms end the loop on a read error instead of throwing. `ec` is tested after
  // the loop, so that a listing cut short is not taken for a package with one entry.
  for (fs::directory_iterator it(unpacked, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  if (ec) return std::unexpected("the unpacked package cannot be read: " + ec.message());
  // Hidden entries count too: a stray file beside the program folder refuses the package.
  if (entries.size() != 1 || fs::is_symlink(fs::symlink_status(entries[0], ec)) ||
      !fs::is_directory(fs::symlink_status(entries[0], ec))) {
    return std::unexpected(std::string("the package does not hold one program folder"));
  }
  if (!is_program(entries[0], kProgramName) ||
      !is_program(entries[0], fs::path("libexec") / kProgramName)) {
    return std::unexpected(std::string("the package does not hold the program"));
  }
  // Without the marker the new copy would count as not updatable after the swap, and install()
  // could not read which release it holds.
  if (!fs::is_regular_file(fs::symlink_status(entries[0] / kPackageMarker, ec))) {
    return std::unexpected(std::string("the package is not a quavely release"));
  }
  return entries[0];
}

}  // namespace

// Works on its own copy of the text. "{{target}}-{{arch}}" becomes "linux-x86_64" with the default
// settings, and a placeholder not named here stays as it is.
std::string fill_endpoint(std::string endpoint, const Settings& settings) {
  replace_all(endpoint, "{{target}}", settings.target);
  replace_all(endpoint, "{{arch}}", settings.arch);
  replace_all(endpoint, "{{current_version}}", settings.current_version);
  replace_all(endpoint, "{{bundle_type}}", settings.bundle_type);
  return endpoint;
}

std::expected<void, std::string> exchange_folders(const fs::path& a, const fs::path& b) {
  // One system call swaps both names, so neither is missing at any moment. The three error codes
  // below lead to the two renames; another error is reported with both folders unchanged.
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
  int error = errno;
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) {
    return std::unexpected(
        fmt::format("the new version cannot be put in place: {}", std::strerror(error)));
  }
  // No exchange on this file system: b aside, a in, and b back if a cannot go in.
  fs::path aside = a.parent_path() / (a.filename().string() + ".previous");
  // `b` has to move away first, because rename cannot put a folder over one that is not empty. In
  // an install `a` lies in the staging folder, so `aside` does too, and the old version is removed
  // with it.
  if (std::rename(b.c_str(), aside.c_str()) != 0) {
    return std::unexpected(
        fmt::format("the new version cannot be put in place: {}", std::strerror(errno)));
  }
  if (std::rename(a.c_str(), b.c_str()) != 0) {
    // Kept before the second rename, which may overwrite errno, so that the message tells why the
    // new folder could not go in.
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
  // Set here when the settings bring none, so install() can call it without a test for an empty
  // function.
  if (!settings_.exchange) settings_.exchange = exchange_folders;
  // Plain http only for a test's service on this machine, named by the endpoint setting.
  policy_.allow_loopback_http = !settings_.endpoints.empty();
  for (const auto& endpoint : settings_.endpoints) {
    policy_.allow_loopback_http = policy_.allow_loopback_http && http::is_loopback_http(endpoint);
  }
}

std::optional<std::string> Service::not_updatable() const {
  const auto& dir = settings_.install_dir;
  std::error_code ec;
  // An empty folder is tested first: joined with the marker's name it would give a relative path,
  // looked up in whatever the working directory is.
  if (dir.empty() || !fs::is_regular_file(fs::status(dir / kPackageMarker, ec))) {
    return fmt::format(
        "this copy of quavely was not installed from a release archive ({} holds no {}), so it "
        "cannot update itself",
        dir.empty() ? std::string("its folder") : dir.string(), kPackageMarker);
  }
  return std::nullopt;
}

std::string Service::platform() const {
  return settings_.target + "-" + settings_.arch;
}

std::expected<std::optional<Update>, std::string> Service::check() const {
  // Offering an update that cannot be installed would only block the widget.
  if (auto why = not_updatable()) {
    log()->info("no update is looked for: {}", *why);
    return std::nullopt;
  }
  if (settings_.endpoints.empty()) return std::unexpected(std::string("no update endpoint is set"));
  // Returned when no endpoint gave a usable answer, so the caller sees the last failure; the
  // earlier ones are in the log.
  std::string last_error;
  // The first endpoint that answers decides.
  for (const auto& endpoint : settings_.endpoints) {
    auto url = fill_endpoint(endpoint, settings_);
    auto result = check_endpoint(url);
    // True for "nothing newer" as well, since that is a value holding an empty optional. Such an
    // answer ends the search, and later endpoints are asked just after an error.
    if (result) return result;
    last_error = result.error();
    log()->warn("update check at {} failed: {}", url, last_error);
  }
  return std::unexpected(last_error);
}

std::expected<std::optional<Update>, std::string> Service::check_endpoint(
    const std::string& url) const {
  // Parsed before the request, because without a readable running version no answer could be
  // compared.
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
  // A body that does not parse becomes a JSON null, so the object test below refuses it together
  // with arrays, numbers and texts.
  auto json = runtime::parse_outside(answer->body).value_or(nullptr);
  if (!json.is_object()) {
    return std::unexpected(std::string("the update service's answer is not a JSON object"));
  }
  auto unreadable = [](const std::string& why) {
    return std::unexpected("the update service's answer cannot be read: " + why);
  };
  const runtime::Json* version_field = nullptr;
  // `version` wins over `name`. A `version` that is not a text is passed over like a missing one.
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
  // An equal version also counts as nothing new: a running 3.5.1 is not offered 3.5.1 again.
  if (!(*offered > *current)) return std::nullopt;

  Update update;
  update.current_version = settings_.current_version;
  // The stored text must be spelt as in the package's marker, which names_the_offer compares by
  // characters, so "v3.5.1" is kept as "3.5.1".
  update.version = version_text.starts_with('v') ? version_text.substr(1) : version_text;
  auto notes = optional_text(json, "notes");
  if (!notes) return unreadable(notes.error());
  update.body = *notes;
  auto date = optional_text(json, "pub_date");
  if (!date) return unreadable(date.error());
  update.date = *date;
  // Begins as an error, so that an unset pair of empty texts cannot pass for a package; both
  // branches below replace it.
  std::expected<std::pair<std::string, std::string>, std::string> package =
      std::unexpected(std::string());
  // Once `platforms` is present it alone decides: an answer that lacks this platform there is an
  // error, even with a `url` and `signature` at its top level.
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
  // Checked before the update is offered, so a url that the policy refuses fails the check and not
  // a later install.
  if (auto allowed = http::check_url(policy_, package->first); !allowed) {
    return unreadable(allowed.error());
  }
  update.url = package->first;
  update.signature = package->second;
  return update;
}

std::expected<void, Failure> Service::download_and_install(
    const Update& update, const std::function<void(const DownloadEvent&)>& on_event) {
  // exchange returns the earlier value, so of two calls at once just one sees false and goes on.
  // `done` is made after this test, so the refused call does not clear the flag of the running
  // one.
  if (installing_.exchange(true)) {
    return refused(FailureKind::install, "an update is being installed already");
  }
  struct Done {
    std::atomic_bool& flag;
    ~Done() { flag = false; }
  } done{installing_};
  if (auto why = not_updatable()) return refused(FailureKind::install, *why);
  // An old release is signed for ever: only a newer one may replace this one.
  auto current = parse_version(settings_.current_version);
  // Compared again although check() did so, because `update` comes from the caller.
  auto offered = parse_version(update.version);
  if (!current || !offered || !(*offered > *current)) {
    return refused(FailureKind::verify,
                   fmt::format("the offered version `{}` is not newer than the running {}",
                               update.version, settings_.current_version));
  }
  // Before anything is downloaded: a key the program cannot read verifies nothing.
  if (auto key = minisign::decode_public_key(settings_.public_key); !key) {
    return refused(FailureKind::verify, "the program's update key is unusable: " + key.error());
  }
  auto staging = make_staging(settings_.install_dir);
  if (!staging) return std::unexpected(staging.error());
  // Copied before the move below empties the path in `staging`.
  const fs::path path = staging->path;
  // Declared after `done` and therefore destroyed before it: the staging folder is dealt with
  // before another install may begin.
  StagingGuard guard(std::move(*staging));
  auto result = install(update, on_event, path);
  if (!result) {
    log()->error("update to {} failed ({}): {}", update.version, name_of(result.error().kind),
                 result.error().message);
  }
  return result;
}

// `release`: "quavely <version> <platform>", as `make package` writes the marker and
// signs the trusted comment.
std::expected<void, std::string> Service::names_the_offer(std::string_view release,
                                                          const Update& update) const {
  // The whole text must match, platform included. For version 3.5.1 on the default platform that
  // is "quavely 3.5.1 linux-x86_64"; another architecture, a "v" before the number or text after
  // it is refused.
  if (release == fmt::format("quavely {} {}", update.version, platform())) return {};
  return std::unexpected(
      fmt::format("`{}`, not the offered quavely {} for {}", release, update.version, platform()));
}

std::expected<void, Failure> Service::install(
    const Update& update, const std::function<void(const DownloadEvent&)>& on_event,
    const fs::path& staging) {
  const fs::path package = staging / "package.tar.gz";
  http::DownloadEvents events;
  // The callbacks refer to `on_event` and must not outlive this call.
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
  if (!key) {
    return refused(FailureKind::verify, "the program's update key is unusable: " + key.error());
  }
  auto signature = minisign::decode_signature(update.signature);
  if (!signature) return refused(FailureKind::verify, signature.error());
  if (auto verified = minisign::verify_file(*key, *signature, package); !verified) {
    return refused(FailureKind::verify, verified.error());
  }
  // A trusted comment that names a release ("quavely 3.5.1 linux-x86_64") must name this one.
  const auto& comment = signature->trusted_comment;
  // Cuts the version out of the comment: without its first 8 characters, "quavely 3.5.1
  // linux-x86_64" leaves "3.5.1 linux-x86_64", and the text up to the space is "3.5.1". A comment
  // that names no version passes here, and the marker inside the package then decides.
  if (auto words = std::string_view(comment); words.starts_with("quavely ")) {
    words.remove_prefix(8);
    if (parse_version(words.substr(0, words.find(' ')))) {
      if (auto named = names_the_offer(comment, update); !named) {
        return refused(FailureKind::verify, "the package is signed as " + named.error());
      }
    }
  }

  const fs::path unpacked = staging / "unpacked";
  std::error_code ec;
  fs::create_directory(unpacked, ec);
  if (ec) {
    return refused(kind_of_write_error(ec.value(), FailureKind::install),
                   "the package cannot be unpacked: " + ec.message());
  }
  if (auto done = unpack(package, unpacked); !done) return done;
  // Not needed after unpacking. A failure is ignored, as the staging folder is removed as a whole
  // later.
  fs::remove(package, ec);
  auto folder = new_folder(unpacked);
  if (!folder) return refused(FailureKind::damaged, folder.error());
  auto marker = first_line(*folder / kPackageMarker);
  if (!marker) return refused(FailureKind::damaged, "the package's marker cannot be read");
  // Needed besides the signature, which shows who signed the package but not that it is the
  // release offered: a genuine older package would verify too.
  if (auto named = names_the_offer(*marker, update); !named) {
    return refused(FailureKind::verify, "the package holds " + named.error());
  }
  // After the exchange the old folder sits in the staging folder, which then goes.
  if (auto swapped = settings_.exchange(*folder, settings_.install_dir); !swapped) {
    return refused(FailureKind::install, swapped.error());
  }
  log()->info("version {} installed in {}", update.version, settings_.install_dir.string());
  return {};
}

std::uint64_t Service::hold(Update update) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and are not reused, even after forget_held(), so a page with an old id gets
  // nothing and not a newer update.
  auto rid = next_rid_++;
  held_.emplace(rid, std::move(update));
  return rid;
}

void Service::forget_held() {
  std::lock_guard lock(mutex_);
  held_.reset();
}

std::optional<Update> Service::held(std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  // Gives out a copy, so the caller can work with it after the lock is released while another
  // thread replaces the held one.
  if (!held_ || held_->first != rid) return std::nullopt;
  return held_->second;
}

void remove_stale_staging(const fs::path& install_dir) {
  std::error_code ec;
  // Without the marker this is no installed copy, and nothing beside it is touched.
  if (install_dir.empty() || !fs::is_regular_file(fs::status(install_dir / kPackageMarker, ec))) {
    return;
  }
  const auto prefix = staging_prefix(install_dir);
  for (fs::directory_iterator it(install_dir.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto& path = it->path();
    if (!is_staging_name(path.filename().string(), prefix)) continue;
    // Opened without following a link: only a real folder of this user's is ours.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    // Asked of the open descriptor, so the answer is about the folder that was opened, even if its
    // name has changed hands.
    bool ours = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid();
    // A running install holds its folder's lock.
    bool idle = ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    std::error_code removed;
    // The lock is still held here and ends with the close, so two programs starting together do
    // not both remove the folder.
    if (idle) fs::remove_all(path, removed);
    ::close(fd);
    if (!idle) continue;
    if (removed) {
      log()->warn("the stale update folder {} stays: {}", path.string(), removed.message());
    } else {
      log()->info("removed the stale update folder {}", path.string());
    }
  }
}

}  // namespace app_lib::shell::updater

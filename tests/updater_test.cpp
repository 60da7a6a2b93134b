// The updater service against a loopback update service of the test's own, with
// packages signed by key pairs that Debian's `minisign` makes for each run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include "runtime/child_process.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/service.hpp"
#include "shell/updater/unpack.hpp"
#include "shell/updater/version.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"

namespace {

namespace fs = std::filesystem;
using app_lib::shell::updater::DownloadEvent;
using app_lib::shell::updater::FailureKind;
using app_lib::shell::updater::Service;
using app_lib::shell::updater::Settings;
using app_lib::shell::updater::Update;
namespace minisign = app_lib::shell::updater::minisign;

// A file that cannot be opened gives an empty text, which the comparisons in the tests then show
// as a difference.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces what the file held. The folder has to exist already, unlike with test::write_file,
// which creates it.
void write_all(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Writes four characters for every three bytes and pads the rest with =, as the updater's key and
// signature fields need it. The three bytes of "sig" become c2ln, the two of "hi" become aGk=.
std::string base64(std::string_view bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Stops while one or two bytes are left, which the branches below handle. For an empty input
  // neither the loop nor a branch runs, and the result is empty.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts matter: a plain char may be negative, and its sign bits would spill over the other
    // bytes when joined.
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                 (unsigned char)bytes[i + 2];
    // Takes the 24 bits six at a time from the top. For "sig" these are 28, 54, 37 and 39, the
    // places of c, 2, l and n in the table.
    for (int s = 18; s >= 0; s -= 6) out += table[(v >> s) & 63];
  }
  // One byte is left: its 8 bits fill two characters, with four zero bits at the end.
  if (i + 1 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes are left: their 16 bits fill three characters, with two zero bits at the end.
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// One answer of the test's service.
struct Response {
  int status = 200;
  std::string body;
  // When false the header is left out, and the client learns the end of the body from the closed
  // connection alone.
  bool content_length = true;
  // Closes the connection after this many bytes of the body, a download broken half-way.
  std::size_t cut_after = std::string::npos;
};

// A small HTTP/1.1 server on 127.0.0.1: one connection per request, closed after the answer.
class LoopbackService {
 public:
  using Handler = std::function<Response(const std::string& path)>;

  // Opens the listening socket before the thread starts, so a client can connect as soon as the
  // constructor has returned, even if the thread has not reached accept yet.
  explicit LoopbackService(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, which lets the kernel pick a free one, so test programs running side by
    // side do not collide.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    // Reads back the port the kernel picked; url() puts it into the addresses.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started in the constructor's body and not in the member list, because serve() also uses
    // mutex_ and paths_, which are declared after thread_ and would not exist yet.
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackService() {
    // Set before the shutdown, so that the loop ends whether the thread is waiting in accept or
    // still busy with an answer. On Linux the shutdown is what wakes a blocked accept.
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // The thread uses the handler and the members, so it has to end before they are destroyed. A
    // handler that captures a test's variables by reference also relies on this: they are declared
    // before the service and outlive it.
    thread_.join();
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::vector<std::string> paths() {
    // The server's thread appends to the list, so the caller gets a copy made under the lock.
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  // Takes one connection at a time: reads the request's head, notes the path, asks the handler,
  // sends the answer and closes.
  void serve() {
    while (!stopping_) {
      int client = ::accept(fd_, nullptr, nullptr);
      // accept fails once the destructor has shut the socket down, which ends the thread.
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      // The head can arrive in several pieces, so reading goes on until the blank line that ends
      // it. A request body is not waited for.
      while (request.find("\r\n\r\n") == std::string::npos) {
        auto n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      // The path stands between the first two spaces of the request line. In "GET /a HTTP/1.1" the
      // first space is at 3, so start is 4; the next is at 6, which leaves the two characters /a.
      auto start = request.find(' ') + 1;
      std::string path = request.substr(start, request.find(' ', start) - start);
      {
        // Noted before the answer is sent, so a test that has its answer also finds the request in
        // paths().
        std::lock_guard lock(mutex_);
        paths_.push_back(path);
      }
      // The handler runs on the server's thread. What it shares with the test must not change
      // during a request, or has to be atomic.
      Response r = handler_(path);
      std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
      // A 204 answer has no body and must not carry a Content-Length.
      if (r.content_length && r.status != 204)
        head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
      head += "\r\n";
      // The header announces the whole body even when cut_after shortens what is sent. With a body
      // of 3000 bytes and a cut after 1000, the client is promised 3000 and gets 1000, which it
      // has to notice as a broken download.
      std::string out = head + r.body.substr(0, r.cut_after);
      std::size_t sent = 0;
      while (sent < out.size()) {
        // send may take a part of the bytes only, hence the loop. MSG_NOSIGNAL turns a client that
        // has already hung up into an error here; without it SIGPIPE would end the test program.
        auto n = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(client, SHUT_RDWR);
      ::close(client);
    }
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  // Written by the test's thread and read by the server's, hence atomic.
  std::atomic_bool stopping_ = false;
  std::thread thread_;
  // Guards paths_, which both threads use.
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

// A minisign key pair made for this run.
struct KeyPair {
  fs::path secret, public_file;
  std::string public_base64;  // the updater's configured form
};

KeyPair make_keys(const fs::path& dir, const std::string& name) {
  KeyPair keys{dir / (name + ".key"), dir / (name + ".pub"), {}};
  // -W makes a key without a password, so neither making it nor signing with it waits for someone
  // to type one.
  std::vector<std::string> args = {
      "-G", "-W", "-p", keys.public_file.string(), "-s", keys.secret.string()};
  auto made = app_lib::runtime::run_process("minisign", args);
  // The first half is false when minisign could not be started, the second when it ran and failed.
  // EXPECT is used because a function that returns a value cannot use ASSERT.
  EXPECT_TRUE(made && made->exit_code == 0) << "minisign -G failed";
  // The configured form encodes the whole .pub file with its comment line, not the key line alone.
  keys.public_base64 = base64(read_all(keys.public_file));
  return keys;
}

// The .minisig text of `file`; `legacy` for the plain Ed25519 form ("Ed").
std::string sign(const KeyPair& keys, const fs::path& file, bool legacy = false,
                 const std::string& trusted_comment = "quavely test release") {
  std::vector<std::string> args = {"-S",           "-s", keys.secret.string(),       "-m",
                                   file.string(),  "-x", file.string() + ".minisig", "-t",
                                   trusted_comment};
  // Without -l, minisign signs a hash of the file (the "ED" form); with it, the signature covers
  // the file's own bytes.
  if (legacy) args.push_back("-l");
  auto signed_ = app_lib::runtime::run_process("minisign", args);
  EXPECT_TRUE(signed_ && signed_->exit_code == 0) << "minisign -S failed";
  return read_all(file.string() + ".minisig");
}

// Archive entries written with libarchive, hostile ones included.
struct Entry {
  std::string path;
  std::string body;
  // For a hard link this stays a regular file; a link that is not empty makes the difference.
  unsigned type = AE_IFREG;
  unsigned mode = 0644;
  std::string link;  // a symbolic link's target, or the file a regular entry is a hard link of
};

// Writes a gzip-compressed tar file with the entries in the order given. Paths and link targets go
// in unchanged, so an archive can hold what a well-behaved tool would not produce, such as an
// absolute path.
void write_archive(const fs::path& file, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_filename(a, file.c_str());
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.mode);
    // tar keeps the size in the header, ahead of the data, so it has to be known before the header
    // is written.
    if (e.type == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(e.body.size()));
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    if (e.type == AE_IFREG && !e.link.empty()) archive_entry_set_hardlink(entry, e.link.c_str());
    if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
    archive_write_header(a, entry);
    if (!e.body.empty()) archive_write_data(a, e.body.data(), e.body.size());
    archive_entry_free(entry);
  }
  // Closing writes what is still buffered and the end of the archive. The file may be read or
  // signed only after this.
  archive_write_close(a);
  archive_write_free(a);
}

// `marker`: the text of the package's marker, by default its version's for this platform.
std::vector<Entry> release(const std::string& version, std::vector<Entry> extra = {},
                           std::optional<std::string> marker = std::nullopt) {
  // The launcher, the program, the marker and one library make a complete package. The version is
  // part of the contents, so a test can tell from a file which release it came from.
  std::vector<Entry> entries = {
      {"quavely/", "", AE_IFDIR, 0755, ""},
      {"quavely/quavely", "#!/bin/sh\necho " + version + "\n", AE_IFREG, 0755, ""},
      {"quavely/libexec/", "", AE_IFDIR, 0755, ""},
      {"quavely/libexec/quavely", "program " + version, AE_IFREG, 0755, ""},
      {"quavely/.quavely-package", marker.value_or("quavely " + version + " linux-x86_64\n"),
       AE_IFREG, 0644, ""},
      {"quavely/lib/", "", AE_IFDIR, 0755, ""},
      {"quavely/lib/libextra.so", "library " + version, AE_IFREG, 0644, ""},
  };
  // The extra entries come last, after a package that is complete by itself, so in the failure
  // cases they are the one thing wrong with it.
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// Every file below `dir` with its content (links as "-> target").
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Names are relative to dir, which makes snapshots comparable whatever the temporary folder is
    // called.
    auto name = fs::relative(e.path(), dir).string();
    // Links are asked about first, because is_regular_file() follows them and would record a link
    // to a file as the file's content.
    if (e.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      files[name] = read_all(e.path());
    } else {
      // Folders are recorded too, so one that appears or vanishes changes the snapshot even when
      // it is empty.
      files[name] = "<dir>";
    }
  }
  return files;
}

// Names what lies directly in dir, dot files included, so a hidden staging folder shows. Sorted
// because the iterator promises no order.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test an installed copy of 3.5.0 and two key pairs. The service is configured with the
// key in keys_; other_keys_ signs what has to be refused. root_ holds nothing but the installed
// copy, so whatever an update leaves beside it is easy to see, while keys and packages lie one
// level higher.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = make_keys(tmp_.path(), "release");
    other_keys_ = make_keys(tmp_.path(), "other");
    root_ = tmp_.path() / "apps";
    installed_ = root_ / "quavely";
    install_350();
    // Taken last, once the installed copy is complete. A test that changes the copy on purpose has
    // to take it again before calling expect_unchanged().
    before_ = snapshot(installed_);
  }

  // The installed copy of 3.5.0: launcher, program and marker.
  void install_350() {
    fs::create_directories(installed_ / "libexec");
    write_all(installed_ / "quavely", "#!/bin/sh\necho 3.5.0\n");
    // The launcher and the program need the execute bit, as they would have after a real install.
    fs::permissions(installed_ / "quavely", fs::perms::owner_all);
    write_all(installed_ / "libexec" / "quavely", "program 3.5.0");
    fs::permissions(installed_ / "libexec" / "quavely", fs::perms::owner_all);
    write_all(installed_ / ".quavely-package", "quavely 3.5.0 linux-x86_64\n");
  }

  // Fills in what the tests depend on and leaves the other settings at their defaults. The
  // placeholders in the endpoint stay as they are; filling them is the service's work.
  Settings settings(const std::string& endpoint) {
    Settings s;
    s.endpoints = {endpoint};
    s.public_key = keys_.public_base64;
    s.current_version = "3.5.0";
    s.install_dir = installed_;
    return s;
  }

  // A package file served at /package.tar.gz, its signature in the update.
  Update offer(const LoopbackService& service, const std::string& signature) {
    // Stands for what a check would have returned, so a test can reach the download directly. The
    // signature field holds the Base64 of the whole .minisig text.
    Update u;
    u.current_version = "3.5.0";
    // Has to agree with the version passed to release() for the package served, since the service
    // compares the two.
    u.version = "3.5.1";
    u.url = service.url("/package.tar.gz");
    u.signature = base64(signature);
    return u;
  }

  // The first check compares names, contents and link targets of the installed copy, the second
  // looks beside it. Both are needed: an update can fail cleanly inside the folder and still leave
  // its working folder next to it.
  void expect_unchanged() {
    EXPECT_EQ(snapshot(installed_), before_);
    EXPECT_EQ(listing(root_), std::vector<std::string>{"quavely"}) << "a staging folder stayed";
  }

  test::TempDir tmp_;
  KeyPair keys_, other_keys_;
  fs::path root_, installed_;
  std::map<std::string, std::string> before_;
};

TEST(UpdaterVersion, ComparesBySemanticVersionPrecedence) {
  using app_lib::shell::updater::parse_version;
  // The numbers compare as numbers and not as text, so 3.10.0 is above 3.5.9 and beta.11 above
  // beta.2. A pre-release comes before its release, a longer list of identifiers after its own
  // beginning, and a numeric identifier before a word. A leading v is accepted.
  struct Case {
    const char *lower, *higher;
  } cases[] = {{"3.5.0", "3.5.1"},
               {"3.5.9", "3.10.0"},
               {"3.5.0-beta", "3.5.0"},
               {"1.0.0-alpha", "1.0.0-alpha.1"},
               {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
               {"1.0.0-beta.2", "1.0.0-beta.11"},
               {"1.0.0-rc.1", "1.0.0"},
               {"2.9.9", "v3.0.0"}};
  for (const auto& c : cases) {
    auto a = parse_version(c.lower), b = parse_version(c.higher);
    ASSERT_TRUE(a && b) << c.lower << " " << c.higher;
    EXPECT_LT(*a, *b) << c.lower << " < " << c.higher;
  }
  // Build data after the plus sign takes no part in the comparison, so the two are equal.
  EXPECT_EQ(*parse_version("3.5.0+build.7"), *parse_version("3.5.0"));
  // Exactly three numbers without leading zeros are accepted, and a pre-release must not have an
  // empty part, whether at its end or between two dots.
  for (const char* bad :
       {"", "3.5", "3.5.0.1", "03.5.0", "3.5.x", "3.5.0-", "3.5.0-a..b", "latest"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

TEST_F(UpdaterTest, EndpointGetsTargetArchVersionAndBundleType) {
  LoopbackService service([](const std::string&) { return Response{204, "", false}; });
  Service updater(settings(
      service.url("/api/app/updater/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}")));
  auto update = updater.check();
  ASSERT_TRUE(update) << update.error();
  // A 204 answer is a successful check with nothing to offer: the outer value is there, the inner
  // one is empty.
  EXPECT_FALSE(update->has_value());
  // Comparing the whole list also shows that a check sends one request, with every placeholder
  // filled.
  EXPECT_EQ(service.paths(),
            std::vector<std::string>{"/api/app/updater/linux/x86_64/3.5.0/tar.gz"});
}

TEST_F(UpdaterTest, CheckAnswersTable) {
  // Two outcomes are kept apart: fails means check() returns an error, offered means it returns an
  // update. The same or an older version is neither. A newer version without a package for
  // linux-x86_64 is an error, not silence. A plain http package elsewhere fails although the
  // endpoint itself is on loopback, and name can stand in for version, with its leading v.
  struct Case {
    const char* name;
    Response response;
    bool fails;
    bool offered;
  } cases[] = {
      {"204", {204, "", false}, false, false},
      {"running version",
       {200, R"({"version":"3.5.0","url":"https://x/p","signature":"s"})"},
       false,
       false},
      {"older version",
       {200, R"({"version":"3.4.9","url":"https://x/p","signature":"s"})"},
       false,
       false},
      {"malformed", {200, R"({"version": "3.5.1", "url": )"}, true, false},
      {"not an object", {200, R"(["3.5.1"])"}, true, false},
      {"no version", {200, R"({"url":"https://x/p","signature":"s"})"}, true, false},
      {"bad version",
       {200, R"({"version":"three","url":"https://x/p","signature":"s"})"},
       true,
       false},
      {"newer without a package", {200, R"({"version":"3.5.1"})"}, true, false},
      {"newer with http package",
       {200, R"({"version":"3.5.1","url":"http://example.com/p","signature":"s"})"},
       true,
       false},
      {"500", {500, "oops"}, true, false},
      {"404", {404, ""}, true, false},
      {"name instead of version",
       {200, R"({"name":"v3.6.0","url":"https://x/p","signature":"s"})"},
       false,
       true},
      {"platforms",
       {200,
        R"({"version":"3.5.1","platforms":{"darwin-aarch64":{"url":"https://x/mac","signature":"m"},"linux-x86_64":{"url":"https://x/linux","signature":"l"}}})"},
       false,
       true},
      {"platforms without ours",
       {200,
        R"({"version":"3.5.1","platforms":{"darwin-aarch64":{"url":"https://x/mac","signature":"m"}}})"},
       true,
       false},
  };
  for (const auto& c : cases) {
    // A new server for each case; it ends with the loop's round, so its handler may refer to c.
    LoopbackService service([&](const std::string&) { return c.response; });
    Service updater(settings(service.url("/api/app/updater/{{target}}/{{current_version}}")));
    auto update = updater.check();
    EXPECT_EQ(!update, c.fails) << c.name;
    // offered means something only for a check that succeeded, since a failed one has no value to
    // look into.
    if (update) EXPECT_EQ(update->has_value(), c.offered) << c.name;
  }
}

TEST_F(UpdaterTest, NewerVersionWithTwoLineNotesIsOffered) {
  LoopbackService service([](const std::string&) {
    // In the raw string \n is JSON's escape, two characters, which the parser turns into the line
    // break expected in body below.
    return Response{
        200,
        R"({"version":"3.5.1","notes":"Faster covers.\nFewer crashes.","pub_date":"2026-12-01T10:00:00Z","url":"https://x/p.tar.gz","signature":"c2ln"})"};
  });
  Service updater(settings(service.url("/api/app/updater/{{target}}/{{current_version}}")));
  auto update = updater.check();
  ASSERT_TRUE(update) << update.error();
  ASSERT_TRUE(update->has_value());
  // The first star opens the check's result, the second the optional update in it; both were
  // asserted just above.
  const Update& u = **update;
  EXPECT_EQ(u.version, "3.5.1");
  EXPECT_EQ(u.current_version, "3.5.0");
  // The answer calls this notes and the update calls it body. The date is passed on as text,
  // unchanged.
  EXPECT_EQ(u.body, "Faster covers.\nFewer crashes.");
  EXPECT_EQ(u.date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(u.url, "https://x/p.tar.gz");
  EXPECT_EQ(u.signature, "c2ln");
}

TEST_F(UpdaterTest, PlainHttpOnlyToLoopbackAndOnlyForALoopbackEndpoint) {
  using app_lib::shell::updater::http::check_url;
  using app_lib::shell::updater::http::UrlPolicy;
  // The flag allows plain http, but to loopback addresses alone; https is accepted without it.
  EXPECT_TRUE(check_url(UrlPolicy{false}, "https://quavely.vantorelworks.fr/api"));
  EXPECT_FALSE(check_url(UrlPolicy{false}, "http://127.0.0.1:8080/api"));
  EXPECT_TRUE(check_url(UrlPolicy{true}, "http://127.0.0.1:8080/api"));
  EXPECT_TRUE(check_url(UrlPolicy{true}, "http://[::1]:8080/api"));
  EXPECT_FALSE(check_url(UrlPolicy{true}, "http://example.com/api"));
  // The host begins with a loopback address but is another name, so the check has to look at the
  // whole host and not at its beginning.
  EXPECT_FALSE(check_url(UrlPolicy{true}, "http://127.0.0.1.example.com/api"));
  EXPECT_FALSE(check_url(UrlPolicy{true}, "file:///etc/passwd"));
  // The same rule through the service: the endpoint is not on loopback, so http is refused with an
  // error that mentions https.
  Service updater(settings("http://example.com/api/app/updater/{{target}}/{{current_version}}"));
  auto update = updater.check();
  ASSERT_FALSE(update);
  EXPECT_NE(update.error().find("https"), std::string::npos) << update.error();
}

struct Recorded {
  std::vector<DownloadEvent> events;
  // The function returned keeps a pointer to this object, so the object must stay where it is
  // until the download has ended.
  std::function<void(const DownloadEvent&)> sink() {
    return [this](const DownloadEvent& e) { events.push_back(e); };
  }
  // Adds the chunk lengths of all events; for a complete download the sum has to equal the body's
  // size.
  std::uint64_t downloaded() const {
    std::uint64_t sum = 0;
    for (const auto& e : events) sum += e.chunk_length;
    return sum;
  }
};

void expect_in_order(const Recorded& r, std::optional<std::uint64_t> length, std::uint64_t size) {
  // A start, at least one piece of progress and an end. A failed ASSERT leaves this helper only,
  // and the calling test goes on.
  ASSERT_GE(r.events.size(), 3u);
  EXPECT_EQ(r.events.front().kind, DownloadEvent::Kind::started);
  // Without a Content-Length header the size is unknown at the start, and length is then nullopt,
  // not 0.
  EXPECT_EQ(r.events.front().content_length, length);
  EXPECT_EQ(r.events.back().kind, DownloadEvent::Kind::finished);
  // Looks at what lies between the first and the last event. With five events i runs from 1 to 3;
  // the bound is written as i + 1 so that nothing is subtracted from an unsigned size.
  for (std::size_t i = 1; i + 1 < r.events.size(); ++i) {
    EXPECT_EQ(r.events[i].kind, DownloadEvent::Kind::progress) << i;
    EXPECT_GT(r.events[i].chunk_length, 0u) << i;
  }
  EXPECT_EQ(r.downloaded(), size);
}

TEST_F(UpdaterTest, SignedPackageInstallsWithProgressInOrderWithAndWithoutLength) {
  // Four rounds: the body's length announced or not, times the two signature forms that minisign
  // writes.
  for (bool with_length : {true, false}) {
    for (bool legacy : {false, true}) {
      SCOPED_TRACE(std::string(with_length ? "Content-Length" : "no length") +
                   (legacy ? ", legacy Ed" : ", prehashed ED"));
      // A big file so that the body comes in many chunks.
      std::string big(3 << 20, '\0');
      // Each byte follows from its index alone, so the content is the same in every round and the
      // installed file can be compared with it in full.
      for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
      fs::path package = tmp_.path() / "package.tar.gz";
      fs::remove(package);
      write_archive(
          package,
          release("3.5.1", {{"quavely/lib/data.bin", big, AE_IFREG, 0644, ""},
                            {"quavely/libextra.so", "", AE_IFLNK, 0777, "lib/libextra.so"}}));
      std::string body = read_all(package);
      std::string signature = sign(keys_, package, legacy);
      EXPECT_NE(signature.find(legacy ? "" : "trusted comment"), std::string::npos);
      LoopbackService service([&](const std::string&) { return Response{200, body, with_length}; });
      Service updater(settings(service.url("/api/app/updater/{{target}}/{{current_version}}")));
      Recorded r;
      auto installed = updater.download_and_install(offer(service, signature), r.sink());
      ASSERT_TRUE(installed) << installed.error().message;
      expect_in_order(r, with_length ? std::optional<std::uint64_t>(body.size()) : std::nullopt,
                      body.size());
      EXPECT_EQ(read_all(installed_ / "quavely"), "#!/bin/sh\necho 3.5.1\n");
      EXPECT_EQ(read_all(installed_ / "libexec" / "quavely"), "program 3.5.1");
      EXPECT_EQ(read_all(installed_ / "lib" / "data.bin"), big);
      // The link has to arrive as a link with its relative target, not as a copy of the file it
      // points to.
      EXPECT_EQ(fs::read_symlink(installed_ / "libextra.so"), "lib/libextra.so");
      // The launcher must still be executable after unpacking, or the updated program could not be
      // started.
      EXPECT_NE(fs::status(installed_ / "quavely").permissions() & fs::perms::owner_exec,
                fs::perms::none);
      EXPECT_EQ(listing(root_), std::vector<std::string>{"quavely"}) << "a staging folder stayed";
      // Back to 3.5.0 for the next round.
      fs::remove_all(installed_);
      install_350();
    }
  }
}

TEST_F(UpdaterTest, EveryBadPackageFailsAndLeavesTheInstalledFolderAsItWas) {
  // A correct package and signature that several cases start from, each spoiling one thing, so the
  // failure has one possible cause.
  fs::path good = tmp_.path() / "good.tar.gz";
  write_archive(good, release("3.5.1"));
  const std::string good_body = read_all(good);
  const std::string good_sig = sign(keys_, good);

  auto flip_package = [](std::string body) {
    // Changes a single bit in the middle and leaves the length alone.
    body[body.size() / 2] ^= 0x01;
    return body;
  };
  // A byte of the signature itself (second line), decoded, flipped and encoded again.
  auto flip_signature = [](const std::string& sig) {
    // A .minisig text has a comment line first and the Base64 signature on the second, so the part
    // between the first two line ends is cut out.
    auto first = sig.find('\n') + 1;
    auto end = sig.find('\n', first);
    auto raw = minisign::base64_decode(sig.substr(first, end - first));
    std::string bytes = *raw;
    // The decoded line starts with two bytes for the algorithm and eight for the key's id. Byte 20
    // lies behind both, in the signature proper, so the key still matches and it is the
    // verification that has to fail.
    bytes[20] ^= 0x01;
    return sig.substr(0, first) + base64(bytes) + sig.substr(end);
  };
  auto change_trusted_comment = [](std::string sig) {
    auto at = sig.find("quavely test release");
    // Seven characters replace seven, so the line keeps its length and differs in its letters
    // alone. minisign signs the trusted comment as well, which makes this detectable.
    sig.replace(at, 7, "QUAVELY");
    return sig;
  };
  // A release with `entries` in place of those whose path starts with `prefix`.
  auto replaced = [](std::string_view prefix, std::vector<Entry> entries) {
    auto all = release("3.5.1");
    // The prefix quavely/libexec/ removes that folder and the program in it, and quavely/quavely
    // removes the launcher alone. The entries given then take their place.
    std::erase_if(all, [&](const Entry& e) { return e.path.starts_with(prefix); });
    all.insert(all.end(), entries.begin(), entries.end());
    return all;
  };
  // Signed with the configured key, so the signature is valid and the refusal has to come from the
  // look at the contents.
  auto hostile = [&](const std::string& name, std::vector<Entry> entries) {
    fs::path file = tmp_.path() / (name + ".tar.gz");
    write_archive(file, entries);
    return std::pair{read_all(file), sign(keys_, file)};
  };
  fs::path other = tmp_.path() / "other.tar.gz";
  // The contents are those of the good package; the key that signs them is what differs.
  write_archive(other, release("3.5.1"));
  const std::string other_sig = sign(other_keys_, other);
  fs::path damaged = tmp_.path() / "damaged.tar.gz";
  {
    // Cut in half before it is signed, so download and signature are both in order and the damage
    // shows only when the archive is read.
    std::string body = good_body.substr(0, good_body.size() / 2);
    write_all(damaged, body);
  }
  const std::string damaged_sig = sign(keys_, damaged);
  fs::path garbage = tmp_.path() / "garbage.tar.gz";
  write_all(garbage, "this is not an archive at all");
  const std::string garbage_sig = sign(keys_, garbage);

  struct Case {
    std::string name;
    std::string body, signature;
    std::size_t cut_after = std::string::npos;
    std::string error;  // a part of the error text
    // Tells the stages apart: download for bytes that did not arrive, verify for a signature that
    // does not fit, damaged for a signed package whose contents are refused.
    FailureKind kind;
  };
  // Sends the body uncut, since substr takes npos as up to the end.
  const auto whole = std::string::npos;
  std::vector<Case> cases = {
      {"signed by another key", read_all(other), other_sig, whole, "another key",
       FailureKind::verify},
      {"a flipped byte in the package", flip_package(good_body), good_sig, whole, "does not verify",
       FailureKind::verify},
      {"a flipped byte in the signature", good_body, flip_signature(good_sig), whole,
       "does not verify", FailureKind::verify},
      {"a changed trusted comment", good_body, change_trusted_comment(good_sig), whole,
       "trusted comment", FailureKind::verify},
      {"a signature that is no minisign file", good_body, "hello", whole, "signature",
       FailureKind::verify},
      {"a download broken half-way", good_body, good_sig, good_body.size() / 2, "request failed",
       FailureKind::download},
      {"a damaged archive", read_all(damaged), damaged_sig, whole, "damaged", FailureKind::damaged},
      {"no archive", read_all(garbage), garbage_sig, whole, "damaged", FailureKind::damaged},
  };
  // The archives with bad contents, each with a part of the error expected. The first rows put
  // something outside the program folder or are no plain file, folder or link. The later ones lack
  // a program that the launcher could run from libexec/.
  for (auto [name, entries, error] :
       std::vector<std::tuple<std::string, std::vector<Entry>, std::string>>{
           {"an absolute path", release("3.5.1", {{"/tmp/quavely-owned", "x", AE_IFREG, 0644, ""}}),
            "absolute"},
           {"a path with ..",
            release("3.5.1", {{"quavely/../../escaped", "x", AE_IFREG, 0644, ""}}), "leaving"},
           {"a symlink out", release("3.5.1", {{"quavely/out", "", AE_IFLNK, 0777, "/etc"}}),
            "link"},
           {"a relative symlink out",
            release("3.5.1", {{"quavely/out", "", AE_IFLNK, 0777, "../../.."}}), "link"},
           {"a device", release("3.5.1", {{"quavely/null", "", AE_IFCHR, 0644, ""}}),
            "no file, folder or link"},
           {"two top folders", release("3.5.1", {{"other/", "", AE_IFDIR, 0755, ""}}),
            "one program folder"},
           {"no program",
            std::vector<Entry>{{"quavely/", "", AE_IFDIR, 0755, ""},
                               {"quavely/.quavely-package", "x", AE_IFREG, 0644, ""}},
            "the program"},
           {"a launcher without the program",
            std::vector<Entry>{{"quavely/", "", AE_IFDIR, 0755, ""},
                               {"quavely/quavely", "#!/bin/sh\n", AE_IFREG, 0755, ""},
                               {"quavely/.quavely-package", "x", AE_IFREG, 0644, ""}},
            "the program"},
           {"a program that cannot run",
            std::vector<Entry>{{"quavely/", "", AE_IFDIR, 0755, ""},
                               {"quavely/quavely", "#!/bin/sh\n", AE_IFREG, 0755, ""},
                               {"quavely/libexec/", "", AE_IFDIR, 0755, ""},
                               {"quavely/libexec/quavely", "x", AE_IFREG, 0644, ""},
                               {"quavely/.quavely-package", "x", AE_IFREG, 0644, ""}},
            "the program"},
           // The launcher runs what it finds in libexec/: through a link, itself or nothing.
           {"libexec a link to its own folder",
            replaced("quavely/libexec/", {{"quavely/libexec", "", AE_IFLNK, 0777, "."}}),
            "the program"},
           {"libexec a link to another folder holding a program",
            replaced("quavely/libexec/", {{"quavely/libexec", "", AE_IFLNK, 0777, "lib"},
                                          {"quavely/lib/quavely", "program", AE_IFREG, 0755, ""}}),
            "the program"},
           {"libexec a chain of links to its own folder",
            replaced("quavely/libexec/", {{"quavely/libexec", "", AE_IFLNK, 0777, "bin"},
                                          {"quavely/bin", "", AE_IFLNK, 0777, "."}}),
            "the program"},
           {"libexec a dangling link",
            replaced("quavely/libexec/", {{"quavely/libexec", "", AE_IFLNK, 0777, "gone"}}),
            "the program"},
           {"the launcher a link to the program",
            replaced("quavely/quavely",
                     {{"quavely/quavely", "", AE_IFLNK, 0777, "libexec/quavely"}}),
            "the program"},
           {"the program a hard link of the launcher",
            replaced("quavely/libexec/quavely",
                     {{"quavely/libexec/quavely", "", AE_IFREG, 0755, "quavely/quavely"}}),
            "no file, folder or link"},
       }) {
    auto [body, sig] = hostile(name, entries);
    // These cases join the others with the whole body served, so a broken download cannot be the
    // reason they fail.
    cases.push_back({name, body, sig, whole, error, FailureKind::damaged});
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackService service([&](const std::string&) {
      return Response{200, c.body, true, c.cut_after};
    });
    Service updater(settings(service.url("/api/app/updater/{{target}}/{{current_version}}")));
    Recorded r;
    auto installed = updater.download_and_install(offer(service, c.signature), r.sink());
    // A package accepted by mistake would replace the installed copy and spoil the later cases, so
    // the test stops here.
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().message.find(c.error), std::string::npos)
        << installed.error().message;
    EXPECT_EQ(installed.error().kind, c.kind) << installed.error().message;
    expect_unchanged();
    // expect_unchanged() looks no further than root_, so the paths outside it are looked up one by
    // one.
    EXPECT_FALSE(fs::exists("/tmp/quavely-owned"));
    EXPECT_FALSE(fs::exists(tmp_.path() / "escaped"));
  }
}

TEST_F(UpdaterTest, AFailedSwapLeavesTheInstalledFolderAndNoStaging) {
  fs::path package = tmp_.path() / "package.tar.gz";
  write_archive(package, release("3.5.1"));
  std::string body = read_all(package);
  std::string signature = sign(keys_, package);
  LoopbackService service([&](const std::string&) { return Response{200, body}; });
  Settings s = settings(service.url("/api/app/updater/{{target}}/{{current_version}}"));
  // Takes the place of the step that puts the unpacked folder where the installed one is, and
  // fails. Download, signature check and unpacking run for real before it, so there is a staging
  // folder to clean up.
  s.exchange = [](const fs::path&, const fs::path&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("the new version cannot be put in place: busy"));
  };
  Service updater(std::move(s));
  Recorded r;
  auto installed = updater.download_and_install(offer(service, signature), r.sink());
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().message.find("cannot be put in place"), std::string::npos);
  // The package was good, so the failure counts as install and not as verify or damaged.
  EXPECT_EQ(installed.error().kind, FailureKind::install);
  expect_unchanged();
}

TEST_F(UpdaterTest, RetryAfterAFailureDownloadsAgainAndInstalls) {
  fs::path package = tmp_.path() / "package.tar.gz";
  write_archive(package, release("3.5.1"));
  std::string body = read_all(package);
  std::string signature = sign(keys_, package);
  std::atomic_int calls = 0;
  LoopbackService service([&](const std::string&) {
    // The first request gets a third of the body, later ones all of it. The count is atomic
    // because the server's thread raises it and the test reads it.
    return ++calls == 1 ? Response{200, body, true, body.size() / 3} : Response{200, body};
  });
  Service updater(settings(service.url("/api/app/updater/{{target}}/{{current_version}}")));
  Recorded first, second;
  ASSERT_FALSE(updater.download_and_install(offer(service, signature), first.sink()));
  // The failed attempt must leave no staging folder behind before the second one starts.
  expect_unchanged();
  auto installed = updater.download_and_install(offer(service, signature), second.sink());
  ASSERT_TRUE(installed) << installed.error().message;
  // The second download starts from nothing: its own progress adds up to the whole body, without
  // the third that came before.
  EXPECT_EQ(second.downloaded(), body.size());
  // One request for each attempt, so the service did not try again by itself after the first
  // failure.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(read_all(installed_ / "quavely"), "#!/bin/sh\necho 3.5.1\n");
}

TEST_F(UpdaterTest, APackageOverTheSizeCapIsRefused) {
  std::string body(4096, 'x');
  LoopbackService service([&](const std::string&) { return Response{200, body}; });
  Settings s = settings(service.url("/api/app/updater/{{target}}/{{current_version}}"));
  // The body is 4096 bytes, four times the cap.
  s.limits.max_package_bytes = 1024;
  Service updater(std::move(s));
  Recorded r;
  // The signature is not a real one, which makes no difference: the size is refused during the
  // download, as the kind below shows.
  auto installed = updater.download_and_install(offer(service, "x"), r.sink());
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().message.find("larger than"), std::string::npos)
      << installed.error().message;
  EXPECT_EQ(installed.error().kind, FailureKind::download);
  expect_unchanged();
}

TEST_F(UpdaterTest, ACopyNotInstalledFromAReleaseArchiveDoesNotUpdateItself) {
  // The marker is what tells an installed release from a copy that came some other way, such as a
  // build folder.
  fs::remove(installed_ / ".quavely-package");
  // Taken again because the test itself has just removed a file.
  before_ = snapshot(installed_);
  LoopbackService service([&](const std::string&) { return Response{200, "x"}; });
  Service updater(settings(service.url("/api/app/updater/{{target}}/{{current_version}}")));
  Recorded r;
  auto installed = updater.download_and_install(offer(service, "x"), r.sink());
  ASSERT_FALSE(installed);
  // The refusal comes before the first event and before any request, so no bytes are fetched in
  // vain.
  EXPECT_TRUE(r.events.empty());
  EXPECT_TRUE(service.paths().empty());
  expect_unchanged();
}

TEST_F(UpdaterTest, ACopyNotInstalledFromAReleaseArchiveIsOfferedNothingAndSaysWhy) {
  fs::remove(installed_ / ".quavely-package");
  LoopbackService service([&](const std::string&) {
    // The answer would be a newer version with a package, so an offer would follow if the service
    // were asked.
    return Response{200, R"({"version":"3.6.0","url":"https://x/p","signature":"s"})"};
  });
  Service updater(settings(service.url("/api/app/updater/{{target}}/{{current_version}}")));
  // Has to exist before check() runs, as it sees only the records written during its lifetime.
  test::LogCapture log;
  auto update = updater.check();
  // Not being able to update is no error: the check succeeds with nothing to offer, and the reason
  // goes to the log.
  ASSERT_TRUE(update) << update.error();
  EXPECT_FALSE(update->has_value());
  EXPECT_TRUE(service.paths().empty()) << "the service was asked";
  bool said = false;
  for (const auto& r : log.records()) {
    // The target, the level and both parts of the text have to meet in one record, and the folder
    // is named so that the user can tell which copy is meant.
    said = said || (r.target == "app_lib::shell::updater" && r.level == spdlog::level::info &&
                    r.message.find("not installed from a release archive") != std::string::npos &&
                    r.message.find(installed_.string()) != std::string::npos);
  }
  EXPECT_TRUE(said);
}

TEST_F(UpdaterTest, AFailedCheckLogsTheAddressItAsked) {
  LoopbackService service([](const std::string&) { return Response{500, "oops"}; });
  Service updater(settings(service.url("/api/app/updater/{{target}}/{{current_version}}")));
  test::LogCapture log;
  ASSERT_FALSE(updater.check());
  auto lines = log.messages("app_lib::shell::updater");
  // One failed check writes one line, so the address below is known to come from it.
  ASSERT_EQ(lines.size(), 1u);
  // The line holds the address as it was asked, with linux and 3.5.0 filled in, and not the
  // template from the settings.
  EXPECT_NE(lines[0].find(service.url("/api/app/updater/linux/3.5.0") + " failed"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0].find("{{"), std::string::npos) << lines[0];
}

// An old signed package is public for ever: whatever the answer offers, only a package
// naming exactly that version for this platform is installed.
TEST_F(UpdaterTest, OnlyThePackageOfTheOfferedVersionAndPlatformInstalls) {
  // The answer offers 3.6.0 in each case, and the package differs. The marker in the archive has
  // to read quavely 3.6.0 linux-x86_64. A trusted comment in the form of a package name has to
  // agree with that too, down to the platform, while one that names no package leaves the decision
  // to the marker.
  struct Case {
    const char* name;
    std::string package_version;  // what the archive is made of
    // When set, this replaces the marker that release() would write from package_version.
    std::optional<std::string> marker;
    std::string trusted_comment;
    const char* error;  // nullptr: installs
  } cases[] = {
      {"the signed 3.4.0 package", "3.4.0", std::nullopt, "quavely 3.4.0 linux-x86_64", "3.4.0"},
      {"an old package signed without naming it", "3.4.0", std::nullopt, "quavely test release",
       "holds `quavely 3.4.0 linux-x86_64`"},
      {"another platform's package", "3.6.0", "quavely 3.6.0 darwin-aarch64\n",
       "quavely 3.6.0 darwin-aarch64", "darwin-aarch64"},
      {"a marker without a platform", "3.6.0", "quavely 3.6.0\n", "quavely test release",
       "holds `quavely 3.6.0`"},
      {"a marker naming a pre-release", "3.6.0", "quavely 3.6.0-rc.1 linux-x86_64\n",
       "quavely test release", "3.6.0-rc.1"},
      {"a trusted comment naming an older version", "3.6.0", std::nullopt,
       "quavely 3.4.0 linux-x86_64", "signed as `quavely 3.4.0 linux-x86_64`"},
      {"a trusted comment naming another platform", "3.6.0", std::nullopt,
       "quavely 3.6.0 darwin-aarch64", "signed as `quavely 3.6.0 darwin-aarch64`"},
      {"a trusted comment naming the version alone", "3.6.0", std::nullopt, "quavely 3.6.0",
       "signed as `quavely 3.6.0`"},
      {"the release as make package signs it", "3.6.0", std::nullopt, "quavely 3.6.0 linux-x86_64",
       nullptr},
      {"the release under a comment naming none", "3.6.0", std::nullopt, "quavely test release",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path package = tmp_.path() / "package.tar.gz";
    fs::remove(package);
    write_archive(package, release(c.package_version, {}, c.marker));
    const std::string body = read_all(package);
    // The answer carries the signature in Base64, so the .minisig text is encoded here and passed
    // on as it stands.
    const std::string signature = base64(sign(keys_, package, false, c.trusted_comment));
    LoopbackService service([&](const std::string& path) {
      // One server plays both parts: it serves the package under this path and the update answer
      // under any other. The handler may use service to build the address because it first runs on
      // a request, after the constructor has ended.
      if (path == "/package.tar.gz") return Response{200, body};
      return Response{200, R"({"version":"3.6.0","url":")" + service.url("/package.tar.gz") +
                               R"(","signature":")" + signature + R"("})"};
    });
    Service updater(settings(service.url("/api/app/updater/{{target}}/{{current_version}}")));
    auto update = updater.check();
    // The check offers the update in each case, since the answer alone does not show that the
    // package is another one.
    ASSERT_TRUE(update && update->has_value());
    Recorded r;
    auto installed = updater.download_and_install(**update, r.sink());
    if (c.error == nullptr) {
      ASSERT_TRUE(installed) << installed.error().message;
      EXPECT_EQ(read_all(installed_ / "libexec" / "quavely"), "program 3.6.0");
      // An installed 3.6.0 would not do as the start of the next case, so 3.5.0 is put back.
      fs::remove_all(installed_);
      install_350();
      continue;
    }
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().message.find(c.error), std::string::npos)
        << installed.error().message;
    // Besides naming what it found, the message has to say what was expected.
    EXPECT_NE(installed.error().message.find("the offered quavely 3.6.0 for linux-x86_64"),
              std::string::npos)
        << installed.error().message;
    // A package that is intact but not the one offered counts as a failed verification, not as
    // damage.
    EXPECT_EQ(installed.error().kind, FailureKind::verify);
    expect_unchanged();
  }
}

TEST_F(UpdaterTest, AnUpdateNotNewerThanTheRunningVersionIsRefusedBeforeAnyDownload) {
  // An older version, the running one, a pre-release that comes before it, the running one with
  // build data, and a word that is no version. None of them is above 3.5.0.
  for (const char* version : {"3.4.0", "3.5.0", "3.5.0-rc.1", "3.5.0+build.2", "latest"}) {
    SCOPED_TRACE(version);
    fs::path package = tmp_.path() / "package.tar.gz";
    fs::remove(package);
    write_archive(package, release(version));
    const std::string body = read_all(package);
    // Archive, marker and signature all agree on the version, so its age is the one reason left
    // for a refusal.
    const std::string signature =
        sign(keys_, package, false, std::string("quavely ") + version + " linux-x86_64");
    LoopbackService service([&](const std::string&) { return Response{200, body}; });
    Service updater(settings(service.url("/api/app/updater/{{target}}/{{current_version}}")));
    Update update = offer(service, signature);
    // offer() fills in 3.5.1, which would be newer, so the version is replaced here.
    update.version = version;
    Recorded r;
    auto installed = updater.download_and_install(update, r.sink());
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().message.find("not newer"), std::string::npos)
        << installed.error().message;
    EXPECT_EQ(installed.error().kind, FailureKind::verify);
    // The versions are compared before any request, so nothing is downloaded.
    EXPECT_TRUE(service.paths().empty());
    expect_unchanged();
  }
}

TEST(UpdaterHeld, EachCheckReplacesTheUpdateHeldBefore) {
  Settings s;
  s.current_version = "3.5.0";
  // No endpoint and no key are set: holding an update needs neither.
  Service updater(std::move(s));
  Update first, second;
  // Both updates have the same version on purpose; the signature alone tells which of them is
  // held.
  first.version = "3.5.1";
  first.signature = "old";
  second.version = "3.5.1";
  second.signature = "new";
  auto a = updater.hold(first);
  EXPECT_EQ(updater.held(a)->signature, "old");
  auto b = updater.hold(second);
  // A new update gets a new id, so a page that still has the old one cannot install what it did
  // not ask for.
  EXPECT_NE(a, b);
  EXPECT_FALSE(updater.held(a)) << "the update of an earlier answer can still be installed";
  ASSERT_TRUE(updater.held(b));
  EXPECT_EQ(updater.held(b)->signature, "new");
  // After this the current id finds nothing either.
  updater.forget_held();
  EXPECT_FALSE(updater.held(b));
}

TEST(UpdaterFailure, WritesThatFindNoRoomAreTheirOwnKind) {
  using app_lib::shell::updater::kind_of_write_error;
  using app_lib::shell::updater::name_of;
  // A full disk and an exhausted quota become space whatever kind the caller passes. For other
  // errors, such as EACCES, the caller's kind comes back unchanged.
  EXPECT_EQ(kind_of_write_error(ENOSPC, FailureKind::install), FailureKind::space);
  EXPECT_EQ(kind_of_write_error(EDQUOT, FailureKind::download), FailureKind::space);
  EXPECT_EQ(kind_of_write_error(EACCES, FailureKind::install), FailureKind::install);
  EXPECT_EQ(kind_of_write_error(EIO, FailureKind::damaged), FailureKind::damaged);
  // The names the pages read.
  std::vector<std::string> names;
  for (auto kind : {FailureKind::download, FailureKind::verify, FailureKind::damaged,
                    FailureKind::space, FailureKind::install}) {
    names.emplace_back(name_of(kind));
  }
  // Compared as one list in the order of the loop, so a renamed kind or two swapped names fail
  // here.
  EXPECT_EQ(names, (std::vector<std::string>{"download", "verify", "damaged", "space", "install"}));
}

// Folders an install cut short by a crash left beside the installed copy.
TEST_F(UpdaterTest, StaleStagingFoldersGoAtStartAndNothingElseDoes) {
  using app_lib::shell::updater::remove_stale_staging;
  // Builds a folder as an interrupted install leaves it: the package partly written and a tree
  // partly unpacked. Because it is not empty, removing it has to work recursively.
  auto folder_with_file = [](const fs::path& dir) {
    fs::create_directories(dir / "unpacked" / "quavely");
    write_all(dir / "unpacked" / "quavely" / "big.bin", "half an update");
    write_all(dir / "package.tar.gz", "part");
  };
  // A name of ours is the fixed beginning followed by exactly six letters or digits.
  const std::vector<std::string> stale = {".quavely-update-a1B2c3", ".quavely-update-ZZZZZZ"};
  for (const auto& name : stale) folder_with_file(root_ / name);
  // Look-alikes, and what is not a folder of ours.
  const std::vector<std::string> kept = {".quavely-update-a1B2c",  ".quavely-update-a1B2c34",
                                         "quavely-update-a1B2c3",  ".quavely-update-a1.2c3",
                                         ".quavely-updates-a1B2c", ".other-update-a1B2c3",
                                         ".quavely-update-file01", ".quavely-update-held01",
                                         ".quavely-update-link01", "quavely.previous"};
  // The first names miss the pattern narrowly: five or seven characters at the end, no dot in
  // front, a dot among the six, or another word. Those ending in file01, held01 and link01 do fit
  // it and have to be kept for what they are: a file, a folder in use and a link.
  for (const auto& name : kept) {
    if (name == ".quavely-update-file01") {
      write_all(root_ / name, "a file of the user's");
    } else if (name == ".quavely-update-link01") {
      // A link named as ours whose target must not be followed.
      folder_with_file(tmp_.path() / "elsewhere");
      fs::create_directory_symlink(tmp_.path() / "elsewhere", root_ / name);
    } else {
      folder_with_file(root_ / name);
    }
  }
  // A running install holds its folder's lock.
  int held = ::open((root_ / ".quavely-update-held01").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  // flock belongs to the opened file and not to the process, so an attempt to lock the same folder
  // through another open is refused even within this test.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto elsewhere = snapshot(tmp_.path() / "elsewhere");

  // Beside a copy that is no installed one, nothing is touched.
  fs::rename(installed_ / ".quavely-package", tmp_.path() / "marker");
  remove_stale_staging(installed_);
  for (const auto& name : stale) EXPECT_TRUE(fs::exists(root_ / name)) << name;
  // The marker is moved back rather than written anew, so the installed copy again equals before_.
  fs::rename(tmp_.path() / "marker", installed_ / ".quavely-package");

  remove_stale_staging(installed_);
  ::close(held);
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(root_ / name)) << name;
  for (const auto& name : kept) {
    // symlink_status looks at the link itself; a plain exists() would answer for the folder behind
    // it.
    EXPECT_TRUE(fs::exists(fs::symlink_status(root_ / name))) << name;
  }
  EXPECT_TRUE(fs::is_symlink(root_ / ".quavely-update-link01"));
  // The link's target is compared in full, as a removal that followed the link would have emptied
  // it while the link stayed.
  EXPECT_EQ(snapshot(tmp_.path() / "elsewhere"), elsewhere);
  // The locked folder must keep its contents too, not just its name.
  EXPECT_EQ(read_all(root_ / ".quavely-update-held01" / "unpacked" / "quavely" / "big.bin"),
            "half an update");
  EXPECT_EQ(snapshot(installed_), before_);
}

TEST(UpdaterMinisign, ReadsTheConfiguredKeyForm) {
  // The built-in form: the Base64 text of a two-line key file, 152 characters.
  std::string file =
      "untrusted comment: minisign public key 11F7D0E80094C554\n"
      "RWRUxZQA6ND3EW62V780tPB2oaRxTkjgUG4X/AkgYvny2AHzJx04PAf7\n";
  std::string configured = base64(file);
  // The file has 113 bytes: 56 in the first line and 57 in the second, line ends included. That is
  // 37 groups of three and a rest of two, so 38 groups of four characters.
  EXPECT_EQ(configured.size(), 152u);
  auto key = minisign::decode_public_key(configured);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->key_id[0], 0x54);  // the id is stored little-endian: ...C554
  EXPECT_FALSE(minisign::decode_public_key("bm90IGEga2V5"));
}

TEST(UpdaterExchange, SwapsTwoFoldersInOneStep) {
  test::TempDir tmp;
  fs::create_directories(tmp.path() / "a");
  fs::create_directories(tmp.path() / "b");
  write_all(tmp.path() / "a" / "f", "new");
  write_all(tmp.path() / "b" / "f", "old");
  // Afterwards each path holds what the other held before, so the old version still exists under
  // the path the new one came from.
  ASSERT_TRUE(app_lib::shell::updater::exchange_folders(tmp.path() / "a", tmp.path() / "b"));
  EXPECT_EQ(read_all(tmp.path() / "b" / "f"), "new");
  EXPECT_EQ(read_all(tmp.path() / "a" / "f"), "old");
}

}  // namespace

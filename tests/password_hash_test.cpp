#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/log.hpp"
#include "security/password_hash.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/standin.hpp"

namespace {

namespace security = app_lib::security;

std::string hex(const app_lib::security::SecretBytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes.bytes()) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// An `ioreg` first on PATH that records its process id and arguments, prints
// a fixed text, then does as `then` says.
struct FakeIoreg {
  test::TempDir dir;
  std::optional<test::ScopedEnv> path;

  explicit FakeIoreg(const std::string& output, const std::string& then = "exit 3") {
    test::write_file(dir.path() / "output", output);
    test::write_file(dir.path() / "bin" / "ioreg",
                     "#!/bin/sh\necho $$ > \"" + (dir.path() / "pid").string() +
                         "\"\nprintf '%s\\n' \"$@\" > \"" + (dir.path() / "args").string() +
                         "\"\ncat \"" + (dir.path() / "output").string() + "\"\n" + then + "\n");
    std::filesystem::permissions(dir.path() / "bin" / "ioreg", std::filesystem::perms::owner_all);
    path.emplace("PATH", (dir.path() / "bin").string() + ":" + std::getenv("PATH"));
  }
  std::string args() const { return test::read_file(dir.path() / "args"); }
  int pid() const { return std::stoi(test::read_file(dir.path() / "pid")); }
};

// Takes every free file descriptor until destroyed, as a process that has
// opened too many files: the next open or pipe fails with EMFILE.
class NoFreeDescriptors {
 public:
  NoFreeDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    rlimit low = old_;
    low.rlim_cur = std::min<rlim_t>(old_.rlim_cur, 256);
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0;
         fd = ::fcntl(held_.front(), F_DUPFD_CLOEXEC, 0)) {
      held_.push_back(fd);
    }
  }
  ~NoFreeDescriptors() {
    for (int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old_);
  }
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

 private:
  rlimit old_{};
  std::vector<int> held_;
};

constexpr const char* kTooManyFiles = "Too many open files (os error 24)";

// The reference: the `argon2` command-line tool on the same input and parameters.
std::string argon2_cli(const std::string& input) {
  test::TempDir dir;
  test::write_file(dir.path() / "input", input);
  std::string command = "argon2 " + std::string(app_lib::security::kSalt) +
                        " -id -t 2 -k 19456 -p 1 -l 32 -v 13 -r < '" +
                        (dir.path() / "input").string() + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::array<char, 256> buffer{};
  std::string out;
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
  EXPECT_EQ(::pclose(pipe), 0) << "the argon2 tool (Debian package argon2) must be installed";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(MachineId, ReadsTheFirstLineNamingThePlatformUuid) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"+-o Mac  <class IOPlatformExpertDevice>\n"
       "    \"IOPlatformSerialNumber\" = \"C02XYZ\"\n"
       "    \"IOPlatformUUID\" = \"4C4C4544-0042-3510-8052-B4C04F4E4D32\"\n"
       "    \"IOPlatformUUID\" = \"second\"\n",
       "4C4C4544-0042-3510-8052-B4C04F4E4D32"},
      {"  \"IOPlatformUUID\" = \"ABC-1\"\r\n", "ABC-1"},
      {"\"IOPlatformUUID\" = \"ABC-1\"", "ABC-1"},  // no final line feed
      {"\"IOPlatformUUID\" = \"a=b\"\n", "b"},      // after the last "="
      {"  IOPlatformUUID  \n", "IOPlatformUUID"},   // no "=": the whole line, trimmed
      {"\"IOPlatformUUID\" = \n", ""},
      {"\"IOPlatformSerialNumber\" = \"C02XYZ\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [output, id] : cases) {
    EXPECT_EQ(app_lib::security::machine_id_from_ioreg(output), id) << output;
  }
}

TEST(MachineId, RunsIoregAndFindsNoneWithoutIt) {
  {
    FakeIoreg ioreg("    \"IOPlatformUUID\" = \"ABC-1\"\n");
    EXPECT_EQ(app_lib::security::ioreg_machine_id(), "ABC-1");
    EXPECT_EQ(ioreg.args(), "-rd1\n-c\nIOPlatformExpertDevice\n");
  }
  {
    FakeIoreg ioreg("nothing of interest\n");
    EXPECT_EQ(app_lib::security::ioreg_machine_id(), std::nullopt);
  }
  test::TempDir empty;
  test::ScopedEnv path("PATH", empty.path().string());
  EXPECT_EQ(app_lib::security::ioreg_machine_id(), std::nullopt);
}

// An `ioreg` that cannot answer now says nothing of the machine: its failure
// is an error, never the identifier of a machine that has none.
TEST(MachineId, AnIoregThatCannotAnswerNowIsAnError) {
  using namespace std::chrono_literals;
  const std::string uuid = "    \"IOPlatformUUID\" = \"ABC-1\"\n";
  const std::string killed = "`ioreg` did not end within 2000 ms and was killed";
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"closes its output and hangs", "exec >/dev/null 2>&1; exec sleep 60", killed},
      {"prints the identifier and hangs", "exec sleep 60", killed},
      {"writes past the output cap",
       "head -c " + std::to_string(app_lib::runtime::kChildOutputCap + 1) + " /dev/zero",
       "`ioreg` wrote more than 4 MiB on one stream and was killed"},
  };
  for (const auto& [name, then, error] : cases) {
    SCOPED_TRACE(name);
    FakeIoreg ioreg(uuid, then);
    auto id = security::ioreg_machine_id(2s);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), error);
    EXPECT_TRUE(test::eventually([&] { return test::reaped(ioreg.pid()); }));
  }

  FakeIoreg ioreg(uuid);
  security::MachineIdRead id;
  {
    NoFreeDescriptors none;
    id = security::ioreg_machine_id();
  }
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), std::string("`ioreg` could not be started: ") + kTooManyFiles);
  EXPECT_EQ(security::ioreg_machine_id(), "ABC-1");
}

constexpr const char* kMachineId = "3d1219c7c4c5404aaa1f6d2a48adfda4";

TEST(MachineId, OnLinuxIsTheFirstMachineIdFileThatHoldsOne) {
#if defined(__APPLE__)
  GTEST_SKIP() << "macOS reads ioreg";
#endif
  EXPECT_EQ(std::vector(app_lib::security::machine_id_files().begin(),
                        app_lib::security::machine_id_files().end()),
            (std::vector<std::filesystem::path>{"/etc/machine-id", "/var/lib/dbus/machine-id"}));
  const std::string other = "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* name;
    std::optional<std::string> first, second;  // none: no such file
    std::string id;
    bool first_is_folder = false;
  };
  const Case cases[] = {
      {"the first file", std::string(kMachineId) + "\n", other + "\n", kMachineId},
      {"no final line feed", kMachineId, std::nullopt, kMachineId},
      {"the first absent", std::nullopt, other + "\n", other},
      {"the first empty", "", other + "\n", other},
      {"the first not written yet", "uninitialized\n", other + "\n", other},
      {"neither file", std::nullopt, std::nullopt, "fallback-id"},
      {"neither holds an identifier", "\n", "not-an-identifier\n", "fallback-id"},
      {"the first a folder", std::nullopt, other + "\n", other, true},
  };
  // Linux has no ioreg; one that answers must not be asked.
  FakeIoreg ioreg("\"IOPlatformUUID\" = \"ABC-1\"\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::filesystem::path files[] = {dir.path() / "etc" / "machine-id",
                                           dir.path() / "dbus" / "machine-id"};
    if (c.first) test::write_file(files[0], *c.first);
    if (c.first_is_folder) std::filesystem::create_directories(files[0]);
    if (c.second) test::write_file(files[1], *c.second);
    EXPECT_EQ(app_lib::security::machine_id(files), c.id);
  }
}

// A file that holds the identifier but cannot be read now says nothing of
// the machine: the read fails, whatever a later file holds, and no key comes
// of it, so the vault reports a passing failure and keeps its file.
TEST(MachineId, OnLinuxAFileThatCannotBeReadNowIsAnError) {
#if defined(__APPLE__)
  GTEST_SKIP() << "macOS reads ioreg";
#endif
  test::TempDir dir;
  const std::filesystem::path files[] = {dir.path() / "etc" / "machine-id",
                                         dir.path() / "dbus" / "machine-id"};
  test::write_file(files[0], std::string(kMachineId) + "\n");
  test::write_file(files[1], std::string(kMachineId) + "\n");
  // A read that fails midway (here with EIO) does not pass on to the next file.
  // It runs first, as it builds its error on the same path as the EMFILE case:
  // UBSan's type check reads memory through a pipe the first time it meets a
  // type, so it meets the error's and the log line's buffers while descriptors
  // are to spare.
  const std::filesystem::path failing[] = {"/proc/self/mem", files[1]};
  auto failed = security::machine_id(failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot read /proc/self/mem: Input/output error (os error 5)");
  {
    test::LogCapture warm_up;
    app_lib::runtime::log::logger("app_lib::security::password_hash")->warn("warming up: {}", failed.error());
  }
  test::LogCapture logs;
  security::MachineIdRead from_files;
  std::expected<std::string, std::string> id;
  security::SecretBytes key(1);
  {
    NoFreeDescriptors none;
    from_files = security::machine_id_from_files(files);
    id = security::machine_id(files);
    key = security::hash_password_with_machine_id("secret");
  }
  const std::string error = "cannot read " + files[0].string() + ": " + kTooManyFiles;
  ASSERT_FALSE(from_files);
  EXPECT_EQ(from_files.error(), error);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), error);
  EXPECT_TRUE(key.empty());
  auto warnings = logs.messages("app_lib::security::password_hash");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], std::string("the machine identifier could not be read: cannot read "
                                     "/etc/machine-id: ") +
                             kTooManyFiles);

  // With descriptors to spare, the same files give the identifier and the key as ever.
  EXPECT_EQ(security::machine_id(files), kMachineId);
  EXPECT_EQ(hex(security::hash_password("secret", *security::machine_id(files))),
            hex(security::hash_password("secret", kMachineId)));
}

TEST(PasswordHash, EqualsTheArgon2ToolOnPasswordFollowedByIdentifier) {
  const std::pair<const char*, const char*> cases[] = {
      {"correct horse", "4C4C4544-0042-3510-8052-B4C04F4E4D32"},
      {"", "fallback-id"},  // an empty password hashes the identifier alone
      {"p\xC3\xA4ss", "fallback-id"},
  };
  for (const auto& [password, id] : cases) {
    auto key = app_lib::security::hash_password(password, id);
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(hex(key), argon2_cli(std::string(password) + id)) << password;
  }
}

TEST(PasswordHash, DependsOnPasswordAndMachine) {
  test::TempDir dir;
  const std::filesystem::path files[] = {dir.path() / "machine-id"};
  auto key = [&](const char* password) {
    return hex(
        app_lib::security::hash_password(password, app_lib::security::machine_id(files).value()));
  };
  auto without_id = key("secret");
  EXPECT_EQ(without_id, hex(app_lib::security::hash_password("secret", "fallback-id")));
  EXPECT_EQ(hex(app_lib::security::hash_password_with_fallback_id("secret")), without_id);
  EXPECT_EQ(key("secret"), without_id);
  EXPECT_NE(key("secreT"), without_id);

  test::write_file(files[0], std::string(kMachineId) + "\n");
  auto on_machine = key("secret");
  EXPECT_EQ(on_machine, hex(app_lib::security::hash_password("secret", kMachineId)));
  EXPECT_NE(on_machine, without_id);
}

// Every Linux machine used to derive the fallback key.
TEST(PasswordHash, OnThisMachineIsNotTheFallbackKey) {
  auto id = app_lib::security::machine_id_from_files(app_lib::security::machine_id_files());
  ASSERT_TRUE(id) << id.error();
  if (!*id) GTEST_SKIP() << "this machine has no machine-id file";
  EXPECT_EQ(hex(app_lib::security::hash_password_with_machine_id("secret")),
            hex(app_lib::security::hash_password("secret", **id)));
  EXPECT_NE(hex(app_lib::security::hash_password_with_machine_id("secret")),
            hex(app_lib::security::hash_password_with_fallback_id("secret")));
}

}  // namespace

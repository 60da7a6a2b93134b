#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "security/password_hash.hpp"
#include "support/fixtures.hpp"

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

// An `ioreg` first on PATH that prints a fixed text and records its arguments.
struct FakeIoreg {
  test::TempDir dir;
  std::optional<test::ScopedEnv> path;

  explicit FakeIoreg(const std::string& output) {
    test::write_file(dir.path() / "output", output);
    test::write_file(dir.path() / "bin" / "ioreg",
                     "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (dir.path() / "args").string() +
                         "\"\ncat \"" + (dir.path() / "output").string() + "\"\nexit 3\n");
    std::filesystem::permissions(dir.path() / "bin" / "ioreg", std::filesystem::perms::owner_all);
    path.emplace("PATH", (dir.path() / "bin").string() + ":" + std::getenv("PATH"));
  }
  std::string args() const { return test::read_file(dir.path() / "args"); }
};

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
  };
  const Case cases[] = {
      {"the first file", std::string(kMachineId) + "\n", other + "\n", kMachineId},
      {"no final line feed", kMachineId, std::nullopt, kMachineId},
      {"the first absent", std::nullopt, other + "\n", other},
      {"the first empty", "", other + "\n", other},
      {"the first not written yet", "uninitialized\n", other + "\n", other},
      {"neither file", std::nullopt, std::nullopt, "fallback-id"},
      {"neither holds an identifier", "\n", "not-an-identifier\n", "fallback-id"},
  };
  // Linux has no ioreg; one that answers must not be asked.
  FakeIoreg ioreg("\"IOPlatformUUID\" = \"ABC-1\"\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::filesystem::path files[] = {dir.path() / "etc" / "machine-id",
                                           dir.path() / "dbus" / "machine-id"};
    if (c.first) test::write_file(files[0], *c.first);
    if (c.second) test::write_file(files[1], *c.second);
    EXPECT_EQ(app_lib::security::machine_id(files), c.id);
  }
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
    return hex(app_lib::security::hash_password(password, app_lib::security::machine_id(files)));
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
  if (!id) GTEST_SKIP() << "this machine has no machine-id file";
  EXPECT_EQ(hex(app_lib::security::hash_password_with_machine_id("secret")),
            hex(app_lib::security::hash_password("secret", *id)));
  EXPECT_NE(hex(app_lib::security::hash_password_with_machine_id("secret")),
            hex(app_lib::security::hash_password_with_fallback_id("secret")));
}

}  // namespace

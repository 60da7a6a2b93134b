#include "security/password_hash.hpp"

#include <cstring>
#include <fstream>
#include <vector>

#include <argon2.h>

#include "runtime/child_process.hpp"

namespace app_lib::security {
namespace {

constexpr std::string_view kProperty = "IOPlatformUUID";
constexpr std::string_view kTrimmed = "\" \t\n\r\v\f";
constexpr std::string_view kHexDigits = "0123456789abcdefABCDEF";

}  // namespace

std::optional<std::string> machine_id_from_ioreg(std::string_view output) {
  for (;;) {
    auto end = output.find('\n');
    auto line = output.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find(kProperty) != std::string_view::npos) {
      if (auto eq = line.rfind('='); eq != std::string_view::npos) line.remove_prefix(eq + 1);
      auto first = line.find_first_not_of(kTrimmed);
      if (first == std::string_view::npos) return std::string();
      auto last = line.find_last_not_of(kTrimmed);
      return std::string(line.substr(first, last - first + 1));
    }
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<std::string> ioreg_machine_id() {
  static const std::vector<std::string> args = {"-rd1", "-c", "IOPlatformExpertDevice"};
  // The exit status says nothing useful here; only the output counts.
  auto result = runtime::run_process("ioreg", args);
  if (!result) return std::nullopt;
  return machine_id_from_ioreg(result->stdout_text);
}

std::span<const std::filesystem::path> machine_id_files() {
  static const std::filesystem::path files[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
  return files;
}

std::optional<std::string> machine_id_from_files(std::span<const std::filesystem::path> files) {
  for (const auto& file : files) {
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line)) continue;
    // An empty file or "uninitialized" (early boot) is no identifier yet: the
    // key would change once the system writes one.
    if (line.size() == 32 && line.find_first_not_of(kHexDigits) == std::string::npos) return line;
  }
  return std::nullopt;
}

std::string machine_id(std::span<const std::filesystem::path> files) {
#if defined(__APPLE__)
  (void)files;
  auto id = ioreg_machine_id();
#else
  auto id = machine_id_from_files(files);
#endif
  return id.value_or(std::string(kFallbackMachineId));
}

security::SecretBytes hash_password(std::string_view password, std::string_view machine_id) {
  security::SecretBytes input(password.size() + machine_id.size());
  if (!password.empty()) std::memcpy(input.data(), password.data(), password.size());
  if (!machine_id.empty()) {
    std::memcpy(input.data() + password.size(), machine_id.data(), machine_id.size());
  }
  security::SecretBytes key(32);
  argon2_context context{};
  context.out = key.data();
  context.outlen = static_cast<std::uint32_t>(key.size());
  context.pwd = input.data();
  context.pwdlen = static_cast<std::uint32_t>(input.size());
  context.salt = reinterpret_cast<std::uint8_t*>(const_cast<char*>(kSalt.data()));
  context.saltlen = static_cast<std::uint32_t>(kSalt.size());
  context.t_cost = 2;
  context.m_cost = 19456;
  context.lanes = 1;
  context.threads = 1;
  context.version = ARGON2_VERSION_13;
  context.flags = ARGON2_DEFAULT_FLAGS;
  if (argon2_ctx(&context, Argon2_id) != ARGON2_OK) return {};
  return key;
}

security::SecretBytes hash_password_with_machine_id(std::string_view password) {
  return hash_password(password, machine_id());
}

security::SecretBytes hash_password_with_fallback_id(std::string_view password) {
  return hash_password(password, kFallbackMachineId);
}

}  // namespace app_lib::security

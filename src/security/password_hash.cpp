/*
 * Turns a password into a 32-byte Argon2id key, mixing in the machine's identifier so that the
 * same password gives another key on a machine with another identifier. The identifier comes from
 * `ioreg` on macOS and from files elsewhere, and each read keeps "there is none" apart from "could
 * not be read now". The first leads to the fixed fallback identifier, the second to an empty key,
 * so callers must check for an empty result before using it.
 */
#include "security/password_hash.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <argon2.h>
#include <fmt/format.h>

#include "runtime/child_process.hpp"
#include "runtime/log.hpp"
#include "runtime/os_error.hpp"

namespace app_lib::security {
namespace {

constexpr std::string_view kProperty = "IOPlatformUUID";
constexpr std::string_view kTrimmed = "\" \t\n\r\v\f";
constexpr std::string_view kHexDigits = "0123456789abcdefABCDEF";

// Failures that come back the same on every start: the file or program is as
// good as absent. Any other failure may pass, and says nothing of the machine.
bool lasting(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case ENOEXEC:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string> machine_id_from_ioreg(std::string_view output) {
  for (;;) {
    // Without a line feed `end` is npos and the whole rest is the line, so an unterminated last
    // line is still examined.
    auto end = output.find('\n');
    auto line = output.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find(kProperty) != std::string_view::npos) {
      // A line ending in = "AB-12" gives AB-12; a matching line without an equals sign is trimmed
      // as a whole.
      if (auto eq = line.rfind('='); eq != std::string_view::npos) line.remove_prefix(eq + 1);
      auto first = line.find_first_not_of(kTrimmed);
      // A property that is named but blank gives an empty string, not none, so machine_id keeps it
      // and does not use the fallback.
      if (first == std::string_view::npos) return std::string();
      auto last = line.find_last_not_of(kTrimmed);
      return std::string(line.substr(first, last - first + 1));
    }
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return std::nullopt;
}

MachineIdRead ioreg_machine_id(std::chrono::steady_clock::duration time_limit) {
  static const std::vector<std::string> args = {"-rd1", "-c", "IOPlatformExpertDevice"};
  // The exit status says nothing useful here; only the output counts.
  auto result = runtime::run_process("ioreg", args, {}, time_limit);
  if (!result) {
    const auto& error = result.error();
    // Only a program that can never start counts as a machine without an identifier; other process
    // errors are passed on as errors.
    if (error.kind == runtime::ProcessError::Kind::start_failed && lasting(error.os_error)) {
      return std::nullopt;
    }
    return std::unexpected(error.kind == runtime::ProcessError::Kind::start_failed
                               ? fmt::format("`ioreg` could not be started: {}", error.message)
                               : error.message);
  }
  return machine_id_from_ioreg(result->stdout_text);
}

std::span<const std::filesystem::path> machine_id_files() {
  static const std::filesystem::path files[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
  return files;
}

MachineIdRead machine_id_from_files(std::span<const std::filesystem::path> files) {
  for (const auto& file : files) {
    auto cannot_read = [&](int code) {
      return std::unexpected(
          fmt::format("cannot read {}: {}", file.string(), runtime::os_error(code)));
    };
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      if (lasting(errno)) continue;
      return cannot_read(errno);
    }
    // Only the first line counts, and an identifier's has 33 bytes.
    std::string head;
    char buffer[64];
    int failed = 0;
    // 33 bytes hold 32 digits and a line feed. A longer first line ends the loop too, and its
    // length then fails the check for 32.
    while (head.size() <= 33 && head.find('\n') == std::string::npos) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // Saved at once, because close may overwrite errno.
      if (n < 0) failed = errno;
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Lasting failures can show up this late: Linux opens a directory for reading, and only the
    // read fails, with EISDIR.
    if (failed != 0 && !lasting(failed)) return cannot_read(failed);
    auto line = std::string_view(head).substr(0, head.find('\n'));
    // An empty file or "uninitialized" (early boot) is no identifier yet: the
    // key would change once the system writes one.
    if (failed == 0 && line.size() == 32 &&
        line.find_first_not_of(kHexDigits) == std::string::npos) {
      return std::string(line);
    }
  }
  return std::nullopt;
}

std::expected<std::string, std::string> machine_id(std::span<const std::filesystem::path> files) {
#if defined(__APPLE__)
  (void)files;
  auto id = ioreg_machine_id();
#else
  auto id = machine_id_from_files(files);
#endif
  if (!id) return std::unexpected(id.error());
  // The fallback replaces a missing identifier only; a failed read has already returned above.
  return id->value_or(std::string(kFallbackMachineId));
}

security::SecretBytes hash_password(std::string_view password, std::string_view machine_id) {
  security::SecretBytes input(password.size() + machine_id.size());
  // memcpy must not get a null pointer even for zero bytes, and an empty view may hold one.
  if (!password.empty()) std::memcpy(input.data(), password.data(), password.size());
  if (!machine_id.empty()) {
    std::memcpy(input.data() + password.size(), machine_id.data(), machine_id.size());
  }
  security::SecretBytes key(32);
  // Zeroing leaves the optional secret, associated data and allocator callbacks null, so Argon2
  // uses its own allocation.
  argon2_context context{};
  context.out = key.data();
  context.outlen = static_cast<std::uint32_t>(key.size());
  context.pwd = input.data();
  context.pwdlen = static_cast<std::uint32_t>(input.size());
  context.salt = reinterpret_cast<std::uint8_t*>(const_cast<char*>(kSalt.data()));
  context.saltlen = static_cast<std::uint32_t>(kSalt.size());
  // The costs, the lane count and the version all enter the hash, so changing one of them changes
  // the key of every password. The memory cost is in KiB.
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
  auto id = machine_id();
  if (!id) {
    runtime::log::logger("app_lib::security::password_hash")
        ->warn("the machine identifier could not be read: {}", id.error());
    // Using the fallback here would give a plausible key that differs from the one this machine's
    // identifier gives.
    return {};
  }
  return hash_password(password, *id);
}

// Reads no identifier, so it can give a key even when that read would fail.
security::SecretBytes hash_password_with_fallback_id(std::string_view password) {
  return hash_password(password, kFallbackMachineId);
}

}  // namespace app_lib::security

// One vault open of a file written with work factor 19, side by side with the
// age tool decrypting the same age layer (the file after its 7-byte header);
// then two windows opening that file at once through the vault service, whose
// time and peak memory should be those of one open.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include "security/vault_file.hpp"
#include "shell/vault/service.hpp"

namespace {

namespace vault = app_lib::shell::vault;
namespace vault_file = app_lib::security::vault;
using Clock = std::chrono::steady_clock;

// A printable key, so that the age tool can be given the same passphrase.
constexpr std::string_view kPassphrase = "bench-passphrase-0123456789abcdef";

template <class F>
double median_ms(int runs, F&& once) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    if (!once()) return -1;
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The peak resident memory of `once` run in a child process, in MiB; -1 when it failed.
template <class F>
double peak_mib(F&& once) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(once() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

// `windows` pages opening the vault file in `dir` at once through a fresh service.
bool open_at_once(const std::filesystem::path& dir, std::span<const unsigned char> key,
                  int windows) {
  vault::Service service(
      {[key](std::string_view) { return app_lib::security::SecretBytes(key); }, {}},
      [dir]() -> std::expected<std::filesystem::path, std::string> { return dir; });
  std::vector<std::future<bool>> opens;
  for (int i = 0; i < windows; ++i) {
    opens.push_back(std::async(std::launch::async, [&] {
      return service.initialize((dir / "vault.hold").string(), "password").has_value();
    }));
  }
  bool ok = true;
  for (auto& open : opens) ok = open.get() && ok;
  return ok;
}

}  // namespace

int main() {
  const int runs = 5;
  vault_file::State state;
  vault_file::Client client;
  client.id = vault_file::client_id("quavely-client");
  client.store.records.emplace(
      "auth_token", vault_file::Record{app_lib::security::SecretBytes("token"), std::nullopt});
  state.clients.push_back(std::move(client));
  std::span key(reinterpret_cast<const unsigned char*>(kPassphrase.data()), kPassphrase.size());
  auto file = vault_file::encode(state, key, 19);
  if (!file) {
    std::fprintf(stderr, "cannot write the vault: %s\n", file.error().message.c_str());
    return 1;
  }

  auto dir = std::filesystem::temp_directory_path() / "quavely-vault-bench";
  std::filesystem::create_directories(dir);
  auto layer = dir / "layer.age";
  std::ofstream(layer, std::ios::binary) << file->substr(7);
  // The age tool reads a passphrase only from a terminal; `script` gives it one.
  auto command = "printf '" + std::string(kPassphrase) +
                 "\\n' | script -qec \"age -d -o /dev/null " + layer.string() +
                 "\" /dev/null >/dev/null";

  // libsodium's own scrypt (its vector code) at the layer's parameters.
  auto sodium_scrypt = [&] {
    unsigned char salt[16] = {}, out[32];
    return sodium_init() >= 0 && crypto_pwhash_scryptsalsa208sha256_ll(
                                     key.data(), key.size(), salt, sizeof salt,
                                     std::uint64_t{1} << 19, 8, 1, out, sizeof out) == 0;
  };
  // Rotated, so that drift of the machine falls on all alike.
  std::vector<double> our_runs, their_runs, sodium_runs;
  for (int i = 0; i < runs; ++i) {
    auto ours_once = [&] {
      our_runs.push_back(median_ms(1, [&] { return vault_file::decode(*file, key).has_value(); }));
    };
    auto age_once = [&] {
      their_runs.push_back(median_ms(1, [&] { return std::system(command.c_str()) == 0; }));
    };
    auto sodium_once = [&] { sodium_runs.push_back(median_ms(1, sodium_scrypt)); };
    if (i % 3 == 0) ours_once(), age_once(), sodium_once();
    if (i % 3 == 1) age_once(), sodium_once(), ours_once();
    if (i % 3 == 2) sodium_once(), ours_once(), age_once();
  }
  auto median_of = [&](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.front() < 0 ? -1 : v[v.size() / 2];
  };
  double ours = median_of(our_runs);
  double theirs = median_of(their_runs);
  double sodium = median_of(sodium_runs);

  auto service_key = key.first(32);
  bool written = vault_file::save(dir / "vault.hold", state, service_key).has_value();
  double one = median_ms(1, [&] { return open_at_once(dir, service_key, 1); });
  double two = median_ms(1, [&] { return open_at_once(dir, service_key, 2); });
  double one_mib = peak_mib([&] { return open_at_once(dir, service_key, 1); });
  double two_mib = peak_mib([&] { return open_at_once(dir, service_key, 2); });
  std::filesystem::remove_all(dir);
  if (ours < 0 || theirs < 0 || sodium < 0 || !written || one < 0 || two < 0 || one_mib < 0 ||
      two_mib < 0) {
    std::fprintf(stderr, "a vault open failed\n");
    return 1;
  }
  std::printf("vault open   %8.1f ms (median of %d, %.1f to %.1f)\n", ours, runs, our_runs.front(),
              our_runs.back());
  // A yardstick's median and spread, then the open's ratio against it.
  auto yardstick = [&](const char* name, double median, const std::vector<double>& sorted,
                       const char* against) {
    std::printf("%-12s %8.1f ms (median of %d, %.1f to %.1f)\n", name, median, runs, sorted.front(),
                sorted.back());
    std::printf("ratio        %8.3f against %s (goal: at most 1.0)\n", ours / median, against);
  };
  yardstick("age -d", theirs, their_runs,
            "\"age -d\": the age tool decrypting the same file's age layer, work factor 19");
  yardstick("libsodium", sodium, sodium_runs,
            "libsodium's scrypt at the same parameters (N 2^19, r 8, p 1), which the vault "
            "open is nearly all of");
  std::printf("one window   %8.1f ms, peak %6.0f MiB\n", one, one_mib);
  std::printf("two at once  %8.1f ms, peak %6.0f MiB (goal: those of one window)\n", two, two_mib);
  return 0;
}

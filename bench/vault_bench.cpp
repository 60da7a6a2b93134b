// One vault open of a file written with work factor 19, side by side with the
// age tool decrypting the same age layer (the file after its 7-byte header).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/vault/snapshot.hpp"

namespace {

namespace vault = shell::vault;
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

}  // namespace

int main() {
  const int runs = 5;
  vault::VaultState state;
  vault::Client client;
  client.id = vault::client_id("quavely-client");
  client.store.records.emplace("auth_token",
                               vault::Record{shell::SecretBytes("token"), std::nullopt});
  state.clients.push_back(std::move(client));
  std::span key(reinterpret_cast<const unsigned char*>(kPassphrase.data()), kPassphrase.size());
  auto file = vault::encode(state, key, 19);
  if (!file) {
    std::fprintf(stderr, "cannot write the vault: %s\n", file.error().c_str());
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

  double ours = median_ms(runs, [&] { return vault::decode(*file, key).has_value(); });
  double theirs = median_ms(runs, [&] { return std::system(command.c_str()) == 0; });
  std::filesystem::remove_all(dir);
  if (ours < 0 || theirs < 0) {
    std::fprintf(stderr, "a vault open failed\n");
    return 1;
  }
  std::printf("vault open   %8.1f ms (median of %d)\n", ours, runs);
  std::printf("age -d       %8.1f ms (median of %d)\n", theirs, runs);
  std::printf("ratio        %8.3f (goal: at most 1.1)\n", ours / theirs);
  return 0;
}

// Writes a starting corpus for the vault file fuzzer: a valid file under its key
// and the inner layers of a small vault, each behind its layer's selector byte,
// and age files of every size, intact and damaged in every part, under the same key.
#include <lz4.h>
#include <fstream>

#include <fmt/format.h>

#include "security/vault_file.hpp"
#include "support/age_files.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);
  namespace vault = app_lib::security::vault;
  vault::State state;
  vault::Client client;
  client.id = vault::client_id("quavely-client");
  client.store.created = vault::now();
  client.store.records.emplace(
      "auth_token", vault::Record{app_lib::security::SecretBytes(std::string_view("token")),
                                  vault::Timestamp{5, 6}});
  state.clients.push_back(std::move(client));
  std::array<unsigned char, 32> key{};
  key.fill(7);

  auto file = vault::encode(state, key, 1);
  if (!file) return 1;
  auto plain = vault::serialize(state);
  std::string block(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(plain.size()))),
                    '\0');
  block.resize(static_cast<std::size_t>(
      LZ4_compress_default(reinterpret_cast<const char*>(plain.data()), block.data(),
                           static_cast<int>(plain.size()), static_cast<int>(block.size()))));
  auto write = [&](const char* name, char selector, std::string_view bytes) {
    std::ofstream(dir / name, std::ios::binary) << selector << bytes;
  };
  write("file", 0, *file);
  write("block", 1, block);
  write("state", 2, plain.view());

  const std::string header("PARTI\x03\x00", 7);
  namespace age_files = test::age_files;
  std::size_t n = 0;
  for (const auto& files : {age_files::intact(key, 1), age_files::damaged(key, 1)}) {
    for (const auto& age_file : files) {
      write(fmt::format("age-{:03}", n++).c_str(), 0, header + age_file.bytes);
    }
  }
  return 0;
}

// libFuzzer target for the vault file reader: the whole file, and the LZ4 block
// and state behind the age layer, which random bytes would never get through.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "security/vault_file.hpp"

namespace {

// Each input stays cheap: a higher work factor is refused before scrypt runs.
constexpr int kMaxWorkFactor = 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::array<unsigned char, 32> key = [] {
    std::array<unsigned char, 32> k{};
    k.fill(7);
    return k;
  }();
  if (size == 0) return 0;
  std::span<const unsigned char> rest(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      (void)app_lib::security::vault::decode(
          std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()), key,
          kMaxWorkFactor);
      break;
    case 1:
      (void)app_lib::security::vault::decode_plaintext(rest);
      break;
    default:
      if (auto state = app_lib::security::vault::deserialize(rest))
        (void)app_lib::security::vault::serialize(*state);
      break;
  }
  return 0;
}

/*
 * Turns arbitrary bytes into valid UTF-8 and shortens text for quoting. The decoder walks its
 * input one sequence at a time, copies the valid ones and writes one replacement character per
 * invalid piece, advancing by at least one byte each time.
 */
#include "runtime/utf8.hpp"

#include <fmt/format.h>

namespace app_lib::runtime {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at bytes[i], or 0 with `consumed` set to
// the length of the maximal invalid subpart to replace.
size_t valid_sequence(std::string_view bytes, size_t i, size_t& consumed) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  unsigned char lead = at(i);
  size_t need;
  // The lead byte narrows just the second byte's range: E0 and F0 refuse overlong forms, ED
  // refuses surrogates, F4 refuses values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    consumed = 1;
    return 0;
  }
  size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= bytes.size()) break;
    unsigned char c = at(i + k);
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (c < min || c > max) break;
  }
  if (k > need) return need + 1;
  // For E2 82 41 the loop stops at k = 2, so those two bytes become one U+FFFD and 41 is read
  // afresh.
  consumed = k;
  return 0;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t consumed = 0;
    size_t n = valid_sequence(bytes, i, consumed);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += consumed;
    }
  }
  return out;
}

std::string excerpt(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t cut = max_bytes;
  // Back off continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("{}… ({} bytes)", text.substr(0, cut), text.size());
}

}  // namespace app_lib::runtime

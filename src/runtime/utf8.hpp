#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace app_lib::runtime {

// Decodes bytes as UTF-8, replacing each maximal invalid subpart with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// How much of an outside text an error message quotes.
inline constexpr std::size_t kExcerptBytes = 120;

// `text` as an error message quotes it: whole when short, else its first
// `max_bytes` cut at a character boundary, then "…" and the full length.
std::string excerpt(std::string_view text, std::size_t max_bytes = kExcerptBytes);

}  // namespace app_lib::runtime

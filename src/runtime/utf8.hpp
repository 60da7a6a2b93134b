#pragma once

#include <string>
#include <string_view>

namespace runtime {

// Decodes bytes as UTF-8, replacing each maximal invalid subpart with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace runtime

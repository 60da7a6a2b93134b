#pragma once

#include <cstring>
#include <string>

#include <fmt/format.h>

namespace app_lib::runtime {

// The system's text for an errno value, as every error of the program quotes it.
inline std::string os_error(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

}  // namespace app_lib::runtime

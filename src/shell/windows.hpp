#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace app_lib::shell {

// The windows of the running program, by label. Called on the main thread.
class Windows {
 public:
  virtual ~Windows() = default;
  virtual bool exists(std::string_view label) const = 0;
  virtual std::expected<void, std::string> show(std::string_view label) = 0;
  virtual std::expected<void, std::string> focus(std::string_view label) = 0;
};

}  // namespace app_lib::shell

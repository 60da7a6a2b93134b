#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace app_lib::security {

// Why a vault file did not open or save. The pages give a file up only when it
// cannot be read with this key; every such message starts with "vault file".
enum class Fault {
  unreadable,    // damaged or of another format
  wrong_key,     // its key stanza does not open with this key (or is damaged)
  no_resources,  // the key could not be derived now; says nothing of the file
  other,         // the file system, an argument
};

struct Error {
  Fault fault;
  std::string message;
};

inline Error out_of_resources(std::string_view what) {
  return {Fault::no_resources, fmt::format("not enough memory or resources: {}", what)};
}

}  // namespace app_lib::security

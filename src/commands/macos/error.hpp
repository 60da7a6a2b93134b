#pragma once

#include <string_view>

namespace app_lib::commands::macos {

enum class Error {
  NoData,                 // the script process could not be started
  DeserializationFailed,  // it ran, but its output is not what was asked for
  TimedOut,               // it did not end within its time limit and was killed
  OutputTooLarge,         // it wrote more than any script answers and was killed
  Aborted,                // the waiting task was stopped
};

// The case name, as in the log.
std::string_view debug_text(Error error);

}  // namespace app_lib::commands::macos

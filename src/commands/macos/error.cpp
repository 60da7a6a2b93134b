/*
 * Gives each error its enumerator's spelling. The switch has no default, so compilers can warn
 * when a new enumerator is left out.
 */
#include "commands/macos/error.hpp"

namespace app_lib::commands::macos {

std::string_view debug_text(Error error) {
  switch (error) {
    case Error::NoData:
      return "NoData";
    case Error::DeserializationFailed:
      return "DeserializationFailed";
    case Error::TimedOut:
      return "TimedOut";
    case Error::OutputTooLarge:
      return "OutputTooLarge";
    case Error::Aborted:
      return "Aborted";
  }
  return "Error";
}

}  // namespace app_lib::commands::macos

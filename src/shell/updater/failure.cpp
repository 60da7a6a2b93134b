/*
 * Turns failure kinds into the names pages read, and write errors into failure kinds.
 */
#include "shell/updater/failure.hpp"

#include <cerrno>

namespace app_lib::shell::updater {

std::string_view name_of(FailureKind kind) {
  switch (kind) {
    case FailureKind::download:
      return "download";
    case FailureKind::verify:
      return "verify";
    case FailureKind::damaged:
      return "damaged";
    case FailureKind::space:
      return "space";
    // Leaves the switch for the shared return, so a value outside the enumerators is also named
    // "install".
    case FailureKind::install:
      break;
  }
  return "install";
}

FailureKind kind_of_write_error(int error, FailureKind otherwise) {
  return error == ENOSPC || error == EDQUOT ? FailureKind::space : otherwise;
}

}  // namespace app_lib::shell::updater

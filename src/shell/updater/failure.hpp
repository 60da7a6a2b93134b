#pragma once

#include <string>
#include <string_view>

// Why an install failed, in kinds the update window can say in the user's own
// language; the message is the shell's own text, for the log.
namespace app_lib::shell::updater {

enum class FailureKind {
  download,  // the download failed or stalled
  verify,    // the package is not the signed release that was offered
  damaged,   // the package verified but cannot be unpacked or holds no program
  space,     // no room on the disk
  install,   // anything else on the way to the installed folder
};

struct Failure {
  FailureKind kind;
  std::string message;
};

// The stable name the pages read: "download", "verify", "damaged", "space", "install".
std::string_view name_of(FailureKind kind);

// `space` when a write failed for want of room (ENOSPC, EDQUOT), else `otherwise`.
FailureKind kind_of_write_error(int error, FailureKind otherwise);

}  // namespace app_lib::shell::updater

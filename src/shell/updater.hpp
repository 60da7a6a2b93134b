#pragma once

#include "shell/ipc.hpp"

namespace app_lib::shell {

// The updater operations of the pages: "updater|check" answers null or the update
// ({rid, available, currentVersion, version, date, body}); "updater|download_and_install"
// (rid, channel) installs it, sending its progress to the calling window as the event
// "updater://download" ({channel, event: "Started" | "Progress" | "Finished", data}),
// and before a rejection "Failed" with `kind` ("download", "verify", "damaged",
// "space" or "install"). Each check's update replaces the one held before it.
void add_updater_operations(Operations& operations);

}  // namespace app_lib::shell

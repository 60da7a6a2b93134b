#pragma once

// The system's accessibility trust query (AXIsProcessTrustedWithOptions), as the
// commands call it; the platform layer provides it.
namespace app_lib::commands::macos::accessibility {

struct TrustQuery {
  bool prompt = false;  // let the system ask the user when the program is not trusted
};

bool is_process_trusted(TrustQuery query);

}  // namespace app_lib::commands::macos::accessibility

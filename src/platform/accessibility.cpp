#include "platform/accessibility.hpp"

#include <atomic>

namespace app_lib::platform::accessibility {
namespace {

std::atomic_bool trusted{false};
std::atomic_int prompts{0};

}  // namespace

void set_trusted(bool value) {
  trusted.store(value);
}

int prompt_requests() {
  return prompts.load();
}

}  // namespace app_lib::platform::accessibility

namespace app_lib::commands::macos::accessibility {

bool is_process_trusted(TrustQuery query) {
  if (query.prompt) ++platform::accessibility::prompts;
  return platform::accessibility::trusted.load();
}

}  // namespace app_lib::commands::macos::accessibility

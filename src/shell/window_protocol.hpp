#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/events.hpp"
#include "shell/ipc.hpp"
#include "shell/native_windows.hpp"
#include "shell/windows.hpp"

namespace app_lib::shell {

// The longest texts a window shows, in characters: a message box's text, and a title or a
// button's label. Longer ones are refused; laying out megabytes would stall the main thread.
inline constexpr std::size_t kMaxMessageChars = 4096;
inline constexpr std::size_t kMaxTitleChars = 256;

// The pages' window, web-view, process and dialog operations, the windows the core
// asks for and the events that reach the pages, on top of a backend's primitives.
// Called on the main thread, except `deliver`.
class WindowProtocol final : public Windows, public PageSink {
 public:
  explicit WindowProtocol(NativeWindows& native);

  // window|..., webview|..., process|... and dialog|message.
  void add_operations(Operations& operations);

  // A window of the configuration or of a page. Its url is a route or "index.html".
  std::expected<void, std::string> create(const WindowConfig& config);

  // From the backend: window `label` is gone. Its page listens no more, and the other
  // pages hear of it.
  void destroyed(App& app, const std::string& label);

  // Windows
  bool exists(std::string_view label) const override;
  std::expected<void, std::string> show(std::string_view label) override;
  std::expected<void, std::string> focus(std::string_view label) override;

  // PageSink: hands the event to the bridge of each listening window's page.
  void deliver(std::string_view name, const std::string& payload, std::string_view target,
               const std::vector<std::string>& labels) override;

 private:
  // The window named by the argument `label`, else the caller's own; a `label` that is
  // there but no text names no window.
  std::expected<NativeWindow*, std::string> target(const OperationCall& call) const;

  NativeWindows& native_;
};

}  // namespace app_lib::shell

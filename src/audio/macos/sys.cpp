#include "audio/macos/sys.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace app_lib::audio::macos::sys {
namespace {

// The names are the program's own texts: a NUL in one is a fault of the program.
std::string c_name(std::string_view name, const char* fault) {
  if (name.find('\0') != std::string_view::npos) {
    std::fprintf(stderr, "%s\n", fault);
    std::abort();
  }
  return std::string(name);
}

}  // namespace

Class class_named(std::string_view name) {
  return objc_getClass(c_name(name, "class name holds no NUL").c_str());
}

SEL selector(std::string_view name) {
  return sel_registerName(c_name(name, "selector name holds no NUL").c_str());
}

std::optional<ProcessTapSymbols> look_up_process_tap_symbols() {
  // The handle stays open for the life of the process: the functions live in it.
  void* library = dlopen(std::string(kCoreAudioPath).c_str(), kRtldLazy);
  if (library == nullptr) return std::nullopt;
  void* create = dlsym(library, "AudioHardwareCreateProcessTap");
  void* destroy = dlsym(library, "AudioHardwareDestroyProcessTap");
  if (create == nullptr || destroy == nullptr) return std::nullopt;
  return ProcessTapSymbols{reinterpret_cast<CreateProcessTapFunction>(create),
                           reinterpret_cast<DestroyProcessTapFunction>(destroy)};
}

const std::optional<ProcessTapSymbols>& process_tap_symbols() {
  static const std::optional<ProcessTapSymbols> symbols = look_up_process_tap_symbols();
  return symbols;
}

}  // namespace app_lib::audio::macos::sys

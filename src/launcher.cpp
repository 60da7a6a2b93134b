// The program as users start it. A launch while the program runs hands its
// command line to the running instance over the session bus and ends, without
// loading the toolkit and the web engine: most of a launch is the dynamic
// loader's work on their libraries. Any other launch becomes the program, which
// lives in libexec/ beside this file under the same name, with the same arguments.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gio/gio.h>

#include "config/command_line.hpp"
#include "config/identity.hpp"

namespace {

// No C++ library here: loading it would cost every hand-over its share of the loader's work.
[[noreturn]] void become_the_program(char** argv) {
  char self[PATH_MAX];
  char program[PATH_MAX + sizeof "libexec/"];
  ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    self[length] = '\0';
    const char* name = std::strrchr(self, '/') + 1;
    std::snprintf(program, sizeof program, "%.*slibexec/%s", static_cast<int>(name - self), self,
                  name);
    ::execv(program, argv);
  }
  std::fprintf(stderr, "cannot start %s: %s\n", length > 0 ? program : "the program",
               std::strerror(errno));
  std::_Exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = app_lib::config::command_line::answer(argc, argv, "quavely", QUAVELY_VERSION);
      status >= 0) {
    return status;
  }
  // As a launcher it never takes the bus name, so a later launch never hands its
  // command line to this process on its way to exec; it only finds a running
  // instance. With none, registering fails; without a bus, it is no remote.
  GApplication* application =
      g_application_new(app_lib::config::kIdentifier,
                        static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                       G_APPLICATION_IS_LAUNCHER));
  if (!g_application_register(application, nullptr, nullptr) ||
      !g_application_get_is_remote(application)) {
    // Launches close together each become the program, whose own registration
    // leaves one running instance and hands the others' command lines to it.
    g_object_unref(application);
    become_the_program(argv);
  }
  int status = g_application_run(application, argc, argv);
  g_object_unref(application);
  return status;
}

#pragma once

#include <cstdio>
#include <cstring>

#include <strings.h>

// The options a launch understands. `--help`, `--version` and a mistyped option
// or argument are answered by the launch itself, before it looks for a running
// instance: they neither start the widget nor reach the one running. Plain C:
// the launcher loads no C++ library.
namespace app_lib::config::command_line {

inline bool is_known_option(const char* arg) {
  return std::strcmp(arg, "--quit") == 0 || std::strcmp(arg, "--automation") == 0;
}

// A link of the program's own scheme, which is case-insensitive: the only
// argument handed on that is not an option.
inline bool is_deep_link(const char* arg) {
  constexpr char kScheme[] = "quavely:";
  return strncasecmp(arg, kScheme, sizeof kScheme - 1) == 0;
}

inline void print_usage(std::FILE* to, const char* program) {
  std::fprintf(to, "Usage: %s [--quit | --automation] [quavely://URL...]\n", program);
}

// The exit status when the launch ends here, else -1: the launch goes on.
inline int answer(int argc, char** argv, const char* product, const char* version) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : product;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      print_usage(stdout, program);
      std::printf(
          "\n"
          "A now-playing widget for live streamers. Ctrl+Q in any of its windows, or\n"
          "`%s --quit`, ends it.\n"
          "\n"
          "Options:\n"
          "  -h, --help      Show this help and exit\n"
          "  --version       Show the version and exit\n"
          "  --quit          Ask the running widget to quit\n"
          "  --automation    Let WebKitWebDriver drive the widget (for tests)\n"
          "\n"
          "Arguments:\n"
          "  quavely://URL   A link of the program's own scheme, handed to the running\n"
          "                  widget (or to the one this launch starts)\n",
          product);
      return 0;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::printf("%s %s\n", product, version);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const bool option = arg[0] == '-';
    if (option ? !is_known_option(arg) : !is_deep_link(arg)) {
      std::fprintf(stderr, "%s: unknown %s %s\n", product, option ? "option" : "argument", arg);
      print_usage(stderr, program);
      return 2;
    }
  }
  return -1;
}

}  // namespace app_lib::config::command_line

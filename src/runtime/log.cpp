/*
 * Hands out one spdlog logger per target name, with a single distributing sink shared between
 * them. Because loggers hold that sink and not a list of their own, adding or removing an output
 * also affects loggers already handed out. The environment setting adds standard error the same
 * way.
 */
#include "runtime/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace app_lib::runtime::log {
namespace {

struct Registry {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks =
      std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
  // Never destroyed: detached tasks may still log while the process exits.
  static auto* r = new Registry;
  return *r;
}

}  // namespace

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  auto& r = registry();
  // Held across lookup and insertion, so two threads asking for a new target get the same logger.
  std::lock_guard lock(r.mutex);
  if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
  auto l = std::make_shared<spdlog::logger>(std::string(target), r.sinks);
  // Loggers pass every level on; with warn set on a sink, that sink alone drops info.
  l->set_level(spdlog::level::trace);
  l->flush_on(spdlog::level::trace);
  r.loggers.emplace(std::string(target), l);
  return l;
}

void add_sink(spdlog::sink_ptr sink) {
  // The registry's mutex is not needed here: dist_sink_mt guards its list with its own.
  registry().sinks->add_sink(std::move(sink));
}

void remove_sink(const spdlog::sink_ptr& sink) {
  registry().sinks->remove_sink(sink);
}

void init_from_env() {
  const char* value = std::getenv("QUAVELY_LOG");
  if (value == nullptr || *value == '\0') return;
  auto level = spdlog::level::from_str(value);
  // from_str also returns off for names it does not know, so the text itself must be compared.
  if (level == spdlog::level::off) {
    // A mistyped level would otherwise look like a program that logs nothing.
    if (std::string_view(value) != "off") {
      std::fprintf(stderr,
                   "QUAVELY_LOG=%s is not a log level (trace, debug, info, warn, error or off); "
                   "the log stays off\n",
                   value);
    }
    return;
  }
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  sink->set_level(level);
  sink->set_pattern("[%l] %n: %v");
  add_sink(sink);
}

}  // namespace app_lib::runtime::log

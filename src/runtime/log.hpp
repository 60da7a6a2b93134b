#pragma once

#include <memory>
#include <string_view>

#include <spdlog/logger.h>

// Leveled log records, one logger per target (the module path). No sink is
// attached by default, so records are discarded; tests attach a capturing sink
// and QUAVELY_LOG=<level> attaches standard error.
namespace app_lib::runtime::log {

std::shared_ptr<spdlog::logger> logger(std::string_view target);

void add_sink(spdlog::sink_ptr sink);
void remove_sink(const spdlog::sink_ptr& sink);

// Reads QUAVELY_LOG (trace, debug, info, warn, error) and attaches standard error at that
// level; any other value is told of on standard error once, and the log stays off.
void init_from_env();

}  // namespace app_lib::runtime::log

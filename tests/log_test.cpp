#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "runtime/log.hpp"
#include "support/fixtures.hpp"

namespace {

// `text` as a regular expression that matches it alone.
std::string exactly(const std::string& text) {
  std::string pattern = "^";
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").contains(c)) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

// What the program writes on standard error with QUAVELY_LOG set to `value`,
// in a process of its own: standard error stays attached once it is.
void log_with(const char* value) {
  test::ScopedEnv level("QUAVELY_LOG", value);
  app_lib::runtime::log::init_from_env();
  auto log = app_lib::runtime::log::logger("quavely::log_test");
  log->info("hidden");
  log->warn("shown");
  std::_Exit(0);
}

// A known level shows what it asks for; a mistyped one is told of once, and the
// log stays off as without the variable.
TEST(LogDeathTest, QuavelyLogTakesALevelAndTellsOfAnyOtherValueOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::pair<const char*, std::string> cases[] = {
      {"warn", "[warning] quavely::log_test: shown\n"},
      {"off", ""},
      {"bogus",
       "QUAVELY_LOG=bogus is not a log level (trace, debug, info, warn, error or off); the log "
       "stays off\n"},
  };
  for (const auto& [value, stderr_text] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EXIT(log_with(value), ::testing::ExitedWithCode(0), exactly(stderr_text));
  }
}

}  // namespace

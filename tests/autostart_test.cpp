#include <gtest/gtest.h>

#include "shell/autostart.hpp"
#include "support/fixtures.hpp"

namespace {

TEST(Autostart, WritesAndRemovesTheLoginEntry) {
  test::TempDir home;
  test::ScopedEnv config("XDG_CONFIG_HOME", home.path().string());
  app_lib::shell::Autostart autostart("quavely", "/opt/quavely/bin/quavely");
  EXPECT_FALSE(*autostart.is_enabled());
  ASSERT_TRUE(autostart.disable());  // turning off what is off is fine

  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(*autostart.is_enabled());
  auto entry = test::read_file(home.path() / "autostart" / "quavely.desktop");
  EXPECT_NE(entry.find("\nExec=\"/opt/quavely/bin/quavely\"\n"), std::string::npos) << entry;

  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(*autostart.is_enabled());
}

TEST(Autostart, QuotesTheProgramPathForTheExecKey) {
  EXPECT_EQ(app_lib::shell::desktop_exec_quote("/a b/q"), R"("/a b/q")");
  EXPECT_EQ(app_lib::shell::desktop_exec_quote("/a\"$`\\/q"), R"("/a\\"\\$\\`\\\\/q")");
}

}  // namespace

/*
 * Switches the login entry on and off under a temporary config directory and reads back the
 * resulting file. The tests that touch files set XDG_CONFIG_HOME before they build the Autostart
 * object, so the entry lands in autostart/quavely.desktop beneath it. The last test checks the
 * quoting of the Exec value alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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
  // The newlines in the pattern pin the whole line: nothing may follow the closing quote.
  EXPECT_NE(entry.find("\nExec=\"/opt/quavely/bin/quavely\"\n"), std::string::npos) << entry;

  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(*autostart.is_enabled());
}

// A dotfile manager's link, through a second one to a file not made yet: the entry is
// written where they lead and both links stay.
TEST(Autostart, WritesALinkedEntryWhereTheLinksLead) {
  namespace fs = std::filesystem;
  test::TempDir home;
  test::ScopedEnv config("XDG_CONFIG_HOME", (home.path() / "config").string());
  const auto entry = home.path() / "config" / "autostart" / "quavely.desktop";
  const auto dotfiles = home.path() / "dotfiles";
  fs::create_directories(entry.parent_path());
  fs::create_directories(dotfiles);
  // A relative link resolves from its own folder, so this climbs from config/autostart to
  // dotfiles/hop.
  fs::create_symlink("../../dotfiles/hop", entry);
  fs::create_symlink("quavely.desktop", dotfiles / "hop");
  app_lib::shell::Autostart autostart("quavely", "/opt/quavely/bin/quavely");
  EXPECT_FALSE(*autostart.is_enabled());

  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(*autostart.is_enabled());
  ASSERT_TRUE(fs::is_symlink(entry));
  EXPECT_EQ(fs::read_symlink(entry), "../../dotfiles/hop");
  EXPECT_EQ(fs::read_symlink(dotfiles / "hop"), "quavely.desktop");
  const auto text = test::read_file(dotfiles / "quavely.desktop");
  EXPECT_NE(text.find("\nExec=\"/opt/quavely/bin/quavely\"\n"), std::string::npos) << text;
  // The full listing shows that nothing besides the link and its target was left in the folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dotfiles)) names.push_back(e.path().filename());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"hop", "quavely.desktop"}));
}

TEST(Autostart, QuotesTheProgramPathForTheExecKey) {
  EXPECT_EQ(app_lib::shell::desktop_exec_quote("/a b/q"), R"("/a b/q")");
  // Two escapings stack: quoting puts a backslash before each special character, then every
  // backslash is doubled. A quote thus gains two backslashes, and a single backslash ends as four.
  EXPECT_EQ(app_lib::shell::desktop_exec_quote("/a\"$`\\/q"), R"("/a\\"\\$\\`\\\\/q")");
}

}  // namespace

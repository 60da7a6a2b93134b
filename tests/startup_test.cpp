/*
 * Checks that the application context is built on a separate thread with a large stack, and that
 * the built-in configuration comes back from it intact. Failures to build or to start the thread
 * must end the process with code 101 and one line on stderr, so those cases run as death tests.
 */
#include <pthread.h>

#include <gtest/gtest.h>

#include "config/builtin.hpp"
#include "lib/startup.hpp"

namespace {

std::expected<app_lib::shell::Context, std::string> builtin_context() {
  return app_lib::shell::Context{app_lib::config::builtin(), nullptr};
}

TEST(ContextThread, BuildsOnAThreadWithAnEightMebibyteStack) {
  size_t stack = 0;
  auto context = app_lib::build_context_on_thread(
      [&]() -> std::expected<app_lib::shell::Context, std::string> {
        pthread_attr_t attr;
        // Has to run inside the callable, because pthread_self names whichever thread calls it.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        return builtin_context();
      });
  EXPECT_GE(stack, app_lib::kContextStackSize);
  EXPECT_EQ(context.config.identifier, "fr.vantorelworks.quavely");
  ASSERT_EQ(context.config.windows.size(), 1u);
  const auto& main = context.config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "quavely");
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(800, 600));
  EXPECT_TRUE(main.center && main.transparent && main.visible);
  EXPECT_FALSE(main.resizable || main.decorations || main.shadow || main.always_on_top);
  EXPECT_EQ(context.config.deep_link_schemes, std::vector<std::string>{"quavely"});
}

TEST(ContextThreadDeathTest, ExitsWith101WhenBuildingFails) {
  EXPECT_EXIT(
      app_lib::build_context_on_thread([]() -> std::expected<app_lib::shell::Context, std::string> {
        return std::unexpected(std::string("asset table damaged"));
      }),
      testing::ExitedWithCode(101),
      "^failed to create the generated application context: asset table damaged\n$");
}

TEST(ContextThreadDeathTest, StopsWhenTheThreadCannotBeCreated) {
  // No address space holds a stack of SIZE_MAX / 2 bytes, so thread creation fails. The message
  // names 8MiB whatever size was asked for.
  EXPECT_EXIT(app_lib::build_context_on_thread(builtin_context, SIZE_MAX / 2),
              testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack: .+\n$");
}

}  // namespace

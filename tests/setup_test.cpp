/*
 * Runs the application setup against a fake app and checks what it does to windows, shared state
 * and deep-link events, with and without a main window.
 */
#include <gtest/gtest.h>

#include "lib/app_state.hpp"
#include "lib/setup.hpp"
#include "support/fixtures.hpp"

namespace {

TEST(Setup, ShowsMainSubscribesDeepLinksAndRegistersEmptySlots) {
  test::FakeApp fake;
  fake.windows.open = {"main"};
  app_lib::setup(fake.app);
  EXPECT_EQ(fake.windows.shown, std::vector<std::string>{"main"});

  auto& state = fake.app.state().get<app_lib::AppState>();
  // Setup registers the slot itself, so it can be locked, but it holds no value yet.
  EXPECT_FALSE(state.music_task.lock()->has_value());
  EXPECT_FALSE(state.audio_task.lock()->has_value());

  (void)fake.app.events().emit(
      "deep-link://new-url",
      app_lib::runtime::Json::array({"quavely://twitch/callback?status=success"}));
  EXPECT_EQ(fake.windows.events("twitch-callback").size(), 1u);
}

TEST(Setup, GoesOnWithoutAMainWindow) {
  test::FakeApp fake;
  app_lib::setup(fake.app);
  EXPECT_TRUE(fake.windows.shown.empty());
  EXPECT_NE(fake.app.state().try_get<app_lib::AppState>(), nullptr);
}

}  // namespace

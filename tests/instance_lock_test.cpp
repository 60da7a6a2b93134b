// The lock that keeps a second instance off the same stores and vault.
#include <gtest/gtest.h>

#include "shell/files.hpp"
#include "shell/instance_lock.hpp"
#include "support/fixtures.hpp"

namespace {

using app_lib::shell::instance_lock_path;
using app_lib::shell::InstanceLock;

constexpr const char* kId = "fr.example.lock-test";

TEST(InstanceLock, LaunchesGivenOtherRuntimeFoldersShareTheLockOfTheirDataFolder) {
  test::TempDir home;
  test::ScopedEnv data_home("XDG_DATA_HOME", (home.path() / "data").string());
  // Read after XDG_DATA_HOME is set, so the expected path lies in the temporary folder.
  const auto data = *app_lib::shell::app_data_dir(kId);
  // What each launch is given for a runtime folder: its own, another, or none.
  const std::optional<std::string> runtime_folders[] = {
      (home.path() / "run-a").string(), (home.path() / "run-b").string(), std::nullopt, ""};

  // Held in an optional so that this setting can end before the loop makes its own, while the
  // first lock stays held.
  std::optional<test::ScopedEnv> first_runtime;
  first_runtime.emplace("XDG_RUNTIME_DIR", runtime_folders[0]);
  auto first_path = instance_lock_path(kId);
  ASSERT_TRUE(first_path) << first_path.error();
  EXPECT_EQ(*first_path, data / "instance.lock");
  auto first = InstanceLock::acquire(*first_path);
  ASSERT_TRUE(first) << first.error().message;
  first_runtime.reset();

  // The first entry repeats the holder's own runtime folder; the others differ, are unset or are
  // empty. All must lead to the same path.
  for (const auto& runtime : runtime_folders) {
    test::ScopedEnv later_runtime("XDG_RUNTIME_DIR", runtime);
    auto path = instance_lock_path(kId);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, *first_path) << runtime.value_or("(none)");
    // The holder is in this same process, so the lock must also exclude a second acquire from
    // within one process.
    auto later = InstanceLock::acquire(*path);
    ASSERT_FALSE(later) << runtime.value_or("(none)");
    // Tells a lock in use from a failure to open or create the file.
    EXPECT_EQ(later.error().failure, InstanceLock::Failure::held);
  }
  // Another data folder is another instance's.
  test::ScopedEnv other_data("XDG_DATA_HOME", (home.path() / "other").string());
  // The first lock is still held here, so success shows that locks on different data folders are
  // independent.
  auto elsewhere = InstanceLock::acquire(*instance_lock_path(kId));
  EXPECT_TRUE(elsewhere) << elsewhere.error().message;
}

TEST(InstanceLock, EndsWithItsHolder) {
  test::TempDir home;
  const auto path = home.path() / "data" / "instance.lock";
  {
    // The test does not create the "data" folder itself. Leaving the block destroys the holder,
    // which must release the lock.
    auto first = InstanceLock::acquire(path);
    ASSERT_TRUE(first);
  }
  auto again = InstanceLock::acquire(path);
  EXPECT_TRUE(again) << again.error().message;
}

}  // namespace

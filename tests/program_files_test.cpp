#include <filesystem>

#include <gtest/gtest.h>

#include "shell/program_files.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using app_lib::shell::launcher_of;
using app_lib::shell::package_folder_of;

// An installed copy, a program in libexec/ whose launcher is missing, and a
// program outside libexec/ (an older layout): what desktop entries start and
// which folder an update replaces.
TEST(ProgramFiles, LauncherAndPackageFolderOfEachLayout) {
  test::TempDir dir;
  const auto root = dir.path();
  for (const auto* file :
       {"installed/quavely", "installed/libexec/quavely", "bare/libexec/quavely", "old/quavely"}) {
    fs::create_directories((root / file).parent_path());
    test::write_file(root / file, "");
  }
  fs::create_directories(root / "folder/quavely");  // a folder is no launcher
  fs::create_directories(root / "folder/libexec");
  test::write_file(root / "folder/libexec/quavely", "");

  struct Case {
    const char* program;
    const char* launcher;
    const char* package;
  };
  for (const auto& c : {
           Case{"installed/libexec/quavely", "installed/quavely", "installed"},
           Case{"bare/libexec/quavely", "bare/libexec/quavely", "bare"},
           Case{"folder/libexec/quavely", "folder/libexec/quavely", "folder"},
           Case{"old/quavely", "old/quavely", "old"},
       }) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(launcher_of(root / c.program), root / c.launcher);
    EXPECT_EQ(package_folder_of(root / c.program), root / c.package);
  }
}

}  // namespace

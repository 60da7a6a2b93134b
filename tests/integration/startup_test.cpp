#include <cstdint>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "desktop.hpp"
#include "support/fixtures.hpp"

// Last: Xlib defines macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

struct TopLevel {
  Window id;
  XWindowAttributes attributes;
  int x, y;
};

// Mapped top-level windows titled `title`.
std::vector<TopLevel> windows_titled(Display* display, const std::string& title) {
  std::vector<TopLevel> found;
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display, root, &root, &parent, &children, &count);
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      TopLevel w{children[i], {}, 0, 0};
      XGetWindowAttributes(display, children[i], &w.attributes);
      Window child;
      XTranslateCoordinates(display, children[i], root, 0, 0, &w.x, &w.y, &child);
      if (title == name && w.attributes.map_state == IsViewable) found.push_back(w);
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

// The decorations field of _MOTIF_WM_HINTS, when its flag is set.
std::optional<long> motif_decorations(Display* display, Window window) {
  Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", True);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  if (hints == None ||
      XGetWindowProperty(display, window, hints, 0, 5, False, AnyPropertyType, &type, &format,
                         &items, &after, &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  auto* values = reinterpret_cast<long*>(data);
  std::optional<long> decorations;
  if (items >= 3 && (values[0] & 2)) decorations = values[2];
  XFree(data);
  return decorations;
}

// The alpha of one pixel of a window with an RGBA visual, as a compositor sees it.
int alpha_at(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return -1;
  int alpha = static_cast<int>((XGetPixel(image, 0, 0) >> 24) & 0xff);
  XDestroyImage(image);
  return alpha;
}

struct StartupTest : testing::Test {
  test::Desktop desktop;
  test::TempDir home;
  std::vector<std::string> env = desktop.environment({
      "HOME=" + home.path().string(),
      "XDG_DATA_HOME=" + (home.path() / "data").string(),
      "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
      "XDG_RUNTIME_DIR=" + (home.path() / "run").string(),
      "QUAVELY_LOG=info",
  });
  std::filesystem::path first_log = home.path() / "first.log";
  std::filesystem::path second_log = home.path() / "second.log";
};

TEST_F(StartupTest, ShowsMainAndRelaysADeepLinkFromASecondLaunch) {
  test::Process first({QUAVELY_BIN}, env, first_log);
  ASSERT_TRUE(test::wait_for_text(first_log, "window main: rendered", 60s))
      << test::read_file(first_log);

  Display* display = XOpenDisplay(desktop.display().c_str());
  ASSERT_NE(display, nullptr);
  // Created at its configured 800 x 600, centred; the widget page then fits it
  // to its start size, having no theme view yet.
  const auto widget_sized = [&] {
    auto found = windows_titled(display, "quavely");
    return found.size() == 1 && found[0].attributes.width == 334 &&
           found[0].attributes.height == 124;
  };
  ASSERT_TRUE(test::eventually(widget_sized)) << test::read_file(first_log);
  const auto main = windows_titled(display, "quavely").at(0);
  EXPECT_EQ(main.attributes.depth, 32);  // an RGBA visual: the background can be see-through
  EXPECT_EQ(main.x, (1280 - 800) / 2);   // placed centred at its configured size
  EXPECT_EQ(main.y, (1024 - 600) / 2);
  EXPECT_EQ(motif_decorations(display, main.id), 0L);  // no title bar or frame
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(display, main.id, &hints, &supplied));
  ASSERT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));  // not resizable
  EXPECT_EQ(std::pair(hints.min_width, hints.min_height), std::pair(334, 124));
  EXPECT_EQ(std::pair(hints.max_width, hints.max_height), std::pair(334, 124));
  // The placeholder's dark box sits inside a small margin; around it the window is see-through.
  EXPECT_TRUE(test::eventually([&] { return alpha_at(display, main.id, 20, 15) > 200; }))
      << "placeholder alpha " << alpha_at(display, main.id, 20, 15);
  EXPECT_EQ(alpha_at(display, main.id, 333, 62), 0);
  EXPECT_EQ(alpha_at(display, main.id, 0, 0), 0);

  const std::string link = "quavely://twitch/callback?status=success";
  test::Process second({QUAVELY_BIN, link}, env, second_log);
  EXPECT_EQ(second.wait(10s), 0) << test::read_file(second_log);
  EXPECT_TRUE(test::wait_for_text(first_log, "twitch callback: " + link, 10s))
      << test::read_file(first_log);
  EXPECT_EQ(first.wait(0ms), std::nullopt);  // the first one runs on
  // The launcher handed the link over itself: the program never started a second time.
  EXPECT_EQ(test::read_file(second_log).find("started from"), std::string::npos)
      << test::read_file(second_log);
  EXPECT_EQ(windows_titled(display, "quavely").size(), 1u);  // the second launch opened nothing
  // It registered itself as the handler of its links, started by its launcher.
  EXPECT_NE(test::read_file(home.path() / "config" / "mimeapps.list")
                .find("x-scheme-handler/quavely=quavely-handler.desktop"),
            std::string::npos);
  const auto handler =
      test::read_file(home.path() / "data" / "applications" / "quavely-handler.desktop");
  EXPECT_NE(
      handler.find("\nExec=\"" + std::filesystem::canonical(QUAVELY_BIN).string() + "\" %u\n"),
      std::string::npos)
      << handler;
  XCloseDisplay(display);

  first.terminate();
  EXPECT_EQ(first.wait(10s), 0) << test::read_file(first_log);
}

// Two launches at once, one with a link: whichever becomes the running instance,
// the other hands its command line over and ends, and the link arrives once.
TEST_F(StartupTest, TwoLaunchesTogetherLeaveOneInstanceHoldingTheLink) {
  const std::string link = "quavely://twitch/callback?status=success";
  test::Process plain({QUAVELY_BIN}, env, first_log);
  test::Process linked({QUAVELY_BIN, link}, env, second_log);
  std::optional<int> plain_status, linked_status;
  ASSERT_TRUE(test::eventually(
      [&] {
        plain_status = plain.wait(0ms);
        linked_status = linked.wait(0ms);
        return plain_status || linked_status;
      },
      60.0));
  ASSERT_NE(plain_status.has_value(), linked_status.has_value())
      << test::read_file(first_log) << test::read_file(second_log);
  EXPECT_EQ(plain_status.value_or(0) + linked_status.value_or(0), 0)
      << test::read_file(first_log) << test::read_file(second_log);
  const auto& running_log = plain_status ? second_log : first_log;
  ASSERT_TRUE(test::wait_for_text(running_log, "window main: rendered", 60s))
      << test::read_file(running_log);
  EXPECT_TRUE(test::wait_for_text(running_log, "twitch callback: " + link, 10s))
      << test::read_file(running_log);
  const auto log = test::read_file(running_log);
  EXPECT_EQ(log.find("twitch callback"), log.rfind("twitch callback")) << log;

  Display* display = XOpenDisplay(desktop.display().c_str());
  ASSERT_NE(display, nullptr);
  EXPECT_TRUE(test::eventually([&] { return windows_titled(display, "quavely").size() == 1; }));
  XCloseDisplay(display);
  auto& running = plain_status ? linked : plain;
  EXPECT_EQ(running.wait(0ms), std::nullopt);
  running.terminate();
  EXPECT_EQ(running.wait(10s), 0) << test::read_file(running_log);
}

// Every file under `dir` with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> files_under(
    const std::filesystem::path& dir) {
  std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> files;
  std::error_code ec;  // no folder: no files
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
    if (e.is_regular_file()) files[e.path().string()] = {e.file_size(), e.last_write_time()};
  }
  return files;
}

// The lock lives beside the data, so a launch given another runtime folder, or none, finds it.
TEST_F(StartupTest, WithoutASessionBusASecondLaunchFindsTheLockAndTouchesNothing) {
  auto no_bus = test::with_variable(
      env, "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home.path() / "no-bus").string());
  test::Process first({QUAVELY_BIN}, no_bus, first_log);
  ASSERT_TRUE(test::wait_for_text(first_log, "window main: rendered", 60s))
      << test::read_file(first_log);
  std::this_thread::sleep_for(1s);  // what the widget writes at start is on disk
  const auto before = files_under(home.path() / "data");

  std::filesystem::create_directories(home.path() / "other-run");
  auto no_runtime = no_bus;
  std::erase_if(no_runtime, [](const auto& e) { return e.starts_with("XDG_RUNTIME_DIR="); });
  const std::pair<const char*, std::vector<std::string>> launches[] = {
      {"same-runtime", no_bus},
      {"other-runtime",
       test::with_variable(no_bus, "XDG_RUNTIME_DIR=" + (home.path() / "other-run").string())},
      {"no-runtime", no_runtime},
  };
  for (const auto& [name, launch_env] : launches) {
    const auto log_file = home.path() / (std::string(name) + ".log");
    test::Process second({QUAVELY_BIN}, launch_env, log_file);
    EXPECT_EQ(second.wait(20s), 1) << name << "\n" << test::read_file(log_file);
    const auto log = test::read_file(log_file);
    EXPECT_NE(log.find("quavely is already running"), std::string::npos) << name << "\n" << log;
    EXPECT_EQ(log.find("window main"), std::string::npos) << name << "\n" << log;
    EXPECT_EQ(files_under(home.path() / "data"), before) << name;
  }
  EXPECT_EQ(first.wait(0ms), std::nullopt);  // the first one runs on

  first.terminate();
  EXPECT_EQ(first.wait(10s), 0) << test::read_file(first_log);
}

TEST_F(StartupTest, CtrlQInTheWidgetQuitsTheProgram) {
  test::Process first({QUAVELY_BIN}, env, first_log);
  ASSERT_TRUE(test::wait_for_text(first_log, "window main: rendered", 60s))
      << test::read_file(first_log);
  Display* display = XOpenDisplay(desktop.display().c_str());
  ASSERT_NE(display, nullptr);
  auto found = windows_titled(display, "quavely");
  ASSERT_EQ(found.size(), 1u);
  // Typed on the keyboard, as a user would, into the focused widget.
  XSetInputFocus(display, found[0].id, RevertToParent, CurrentTime);
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode q = XKeysymToKeycode(display, XK_q);
  for (auto [key, down] : {std::pair{control, True}, std::pair{q, True}, std::pair{q, False},
                           std::pair{control, False}}) {
    XTestFakeKeyEvent(display, key, down, CurrentTime);
  }
  XFlush(display);
  EXPECT_EQ(first.wait(10s), 0) << test::read_file(first_log);
  XCloseDisplay(display);
}

}  // namespace

/*
 * Drives the window operations that pages call against a fake window system, and checks what they
 * ask of it, what they reply and in which order. call() looks an operation up by name and runs it
 * as a page would; WindowProtocol turns it into calls on FakeNative and FakeWindow, which write
 * them to one shared log, where the reply is noted too. Comparing that log with an exact list pins
 * both the effects and their order. Work handed to later() waits for run_queued(), and a dialog
 * waits for dismiss(), so a test can look at the state in between.
 */
#include <array>
#include <deque>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/builtin.hpp"
#include "shell/plugins.hpp"
#include "shell/window_protocol.hpp"
#include "support/fixtures.hpp"

namespace {

using app_lib::runtime::Json;
using app_lib::shell::LogicalPosition;
using app_lib::shell::LogicalSize;
using app_lib::shell::Reply;

class FakeNative;

// A window whose primitives report to the backend's call log; queries answer from its fields.
struct FakeWindow final : app_lib::shell::NativeWindow {
  FakeWindow(FakeNative& native, std::string label) : native(native), label(std::move(label)) {}

  // Not an owner: FakeNative owns its windows, and the window reports to it through this
  // reference.
  FakeNative& native;
  std::string label;
  std::string title_text;
  bool visible = true, focused = false, decorated = false, resizable = false, above = false;
  int scale = 1;
  LogicalSize logical_size{334, 124};
  LogicalPosition logical_position{10, 20};
  // When one of these holds a text, center or start_dragging fails with that text and logs
  // nothing, as if the window system had refused.
  std::optional<std::string> no_monitor, no_pointer;
  // Each event delivered to the page: name, payload, target.
  std::vector<std::array<std::string, 3>> events;

  void record(const std::string& call) const;

  std::string title() const override { return title_text; }
  // Setters log the request and leave the fields alone, so title() still answers title_text
  // afterwards. A test that needs another answer sets the field itself.
  void set_title(const std::string& title) override { record("set_title " + title); }
  bool is_visible() const override { return visible; }
  bool is_focused() const override { return focused; }
  bool is_decorated() const override { return decorated; }
  bool is_resizable() const override { return resizable; }
  bool is_kept_above() const override { return above; }
  void set_keep_above(bool on) override { record(fmt::format("set_keep_above {}", on)); }
  int scale_factor() const override { return scale; }
  LogicalSize size() const override { return logical_size; }
  void set_size(LogicalSize size) override {
    record(fmt::format("set_size {}x{}", size.width, size.height));
  }
  LogicalPosition position() const override { return logical_position; }
  std::expected<void, std::string> center() override {
    if (no_monitor) return std::unexpected(*no_monitor);
    record("center");
    return {};
  }
  void show() override { record("show"); }
  void focus() override { record("focus"); }
  std::expected<void, std::string> start_dragging() override {
    if (no_pointer) return std::unexpected(*no_pointer);
    record("start_dragging");
    return {};
  }
  void close() override { record("close"); }
  void deliver_event(const std::string& name, const std::string& payload,
                     const std::string& target) override {
    // Kept apart from the call log, so events do not disturb the tests that compare the log
    // exactly.
    events.push_back({name, payload, target});
  }
};

// Records every primitive the protocol calls, in order, as "label call" or "call".
class FakeNative final : public app_lib::shell::NativeWindows {
 public:
  std::vector<std::string> calls;
  std::vector<app_lib::shell::WindowConfig> created;
  std::vector<std::pair<std::string, app_lib::shell::MessageDialog>> dialogs;
  // The callback of the latest dialog; a new dialog replaces it.
  std::function<void()> dismiss;
  std::deque<std::function<void()>> queued;
  // If set, runs inside restart(), so a test can look at the disk at that very moment.
  std::function<void()> on_restart;

  // Windows live on the heap, so the returned reference stays good while the vector grows. It ends
  // with remove() of that label.
  FakeWindow& add(const std::string& label) {
    return *windows_.emplace_back(std::make_unique<FakeWindow>(*this, label));
  }
  void remove(const std::string& label) {
    std::erase_if(windows_, [&](const auto& w) { return w->label == label; });
  }
  // The label has to exist, as the result of find is dereferenced at once. The cast holds because
  // add puts nothing but FakeWindow into the list.
  FakeWindow& window(const std::string& label) { return static_cast<FakeWindow&>(*find(label)); }
  void run_queued() {
    while (!queued.empty()) {
      // The task is moved out and popped before it runs, so it may queue another one, which then
      // runs in this same loop after those already waiting.
      auto fn = std::move(queued.front());
      queued.pop_front();
      fn();
    }
  }

  // Takes a label already in use without complaint, so a refusal of duplicates has to come from
  // the protocol.
  std::expected<void, std::string> create(const app_lib::shell::WindowConfig& config) override {
    created.push_back(config);
    calls.push_back("create " + config.label);
    add(config.label);
    return {};
  }
  app_lib::shell::NativeWindow* find(std::string_view label) const override {
    for (const auto& w : windows_) {
      if (w->label == label) return w.get();
    }
    return nullptr;
  }
  std::vector<std::string> labels() const override {
    std::vector<std::string> all;
    for (const auto& w : windows_) all.push_back(w->label);
    return all;
  }
  void message_dialog(std::string_view parent, const app_lib::shell::MessageDialog& dialog,
                      std::function<void()> dismissed) override {
    // Nothing is answered here: the callback is stored, and the test plays the user by calling
    // dismiss. The parent is copied because a string_view may not outlive the call.
    calls.push_back("message_dialog");
    dialogs.emplace_back(std::string(parent), dialog);
    dismiss = std::move(dismissed);
  }
  void exit(int code) override { calls.push_back(fmt::format("exit {}", code)); }
  void restart() override {
    calls.push_back("restart");
    if (on_restart) on_restart();
  }
  // Runs at once, as if the caller were on the main thread already, while later() queues. That
  // difference makes a put-off step visible in the log.
  void on_main_thread(std::function<void()> fn) override { fn(); }
  void later(std::function<void()> fn) override { queued.push_back(std::move(fn)); }

 private:
  std::vector<std::unique_ptr<FakeWindow>> windows_;
};

void FakeWindow::record(const std::string& call) const {
  native.calls.push_back(label + " " + call);
}

// Members are built in the order they stand in and torn down in reverse. home has to exist before
// its path goes into XDG_DATA_HOME, native before the protocol that works on it, and protocol
// before the app that is given it.
struct WindowProtocolTest : testing::Test {
  test::TempDir home;
  test::ScopedEnv data_home{"XDG_DATA_HOME", (home.path() / "data").string()};
  FakeNative native;
  app_lib::shell::WindowProtocol protocol{native};
  app_lib::shell::App app{app_lib::config::builtin(), protocol};
  app_lib::shell::Operations operations;

  // Tests start with main and settings, in that order. They are added straight to the fake, so
  // calls and created are still empty.
  WindowProtocolTest() {
    protocol.add_operations(operations);
    native.add("main");
    native.add("settings");
  }

  // Runs an operation as the page in `caller` calls it; "reply" joins the call log.
  std::optional<Reply> call(const std::string& name, Json args = Json::object(),
                            const std::string& caller = "main") {
    // The result has two layers. No value means that no reply has come yet, or that the name is
    // unknown, which also fails the test. A Reply inside holds a JSON value or an error text,
    // hence the checks for reply && *reply.
    const app_lib::shell::Operation* operation = operations.find(name);
    if (operation == nullptr) {
      ADD_FAILURE() << "no operation " << name;
      return std::nullopt;
    }
    // Shared with the callback, because a reply may come after this function has returned, as for
    // a dialog, and still needs a place to go. The value returned is a copy taken now, so such a
    // late reply shows up in the log alone.
    auto reply = std::make_shared<std::optional<Reply>>();
    (*operation)(app, {caller, std::move(args), [this, reply](Reply r) {
                         native.calls.push_back("reply");
                         *reply = std::move(r);
                       }});
    return *reply;
  }
};

// A refusal still has to reply, and a log that holds "reply" alone shows that no primitive ran
// before the arguments were checked.
TEST_F(WindowProtocolTest, RefusesBadArgumentsAndTouchesNothing) {
  const std::string size_error = "arguments `width` and `height` must be sizes in pixels";
  const struct {
    const char* op;
    Json args;
    std::string error;
  } cases[] = {
      {"window|set_size", Json::object(), size_error},
      {"window|set_size", {{"width", 300}}, size_error},
      {"window|set_size", {{"width", 0}, {"height", 200}}, size_error},
      {"window|set_size", {{"width", 300}, {"height", -1}}, size_error},
      {"window|set_size", {{"width", 0.5}, {"height", 200}}, size_error},
      {"window|set_size", {{"width", 100001}, {"height", 200}}, size_error},
      {"window|set_size", {{"width", "300"}, {"height", 200}}, size_error},
      {"window|set_always_on_top", Json::object(), "argument `alwaysOnTop` must be a boolean"},
      {"window|set_always_on_top",
       {{"alwaysOnTop", 1}},
       "argument `alwaysOnTop` must be a boolean"},
      {"window|set_title", {{"title", 7}}, "argument `title` must be a text"},
      {"window|title", {{"label", "nowhere"}}, "window not found"},
      {"window|set_size",
       {{"label", "nowhere"}, {"width", 300}, {"height", 200}},
       "window not found"},
      {"webview|create_webview_window", Json::object(), "argument `label` must be a text"},
      {"webview|create_webview_window",
       {{"url", "https://example.com/"}},
       "argument `label` must be a text"},
      {"webview|create_webview_window", {{"label", "store"}}, "argument `url` must be a text"},
      {"webview|create_webview_window",
       {{"label", "store"}, {"url", "https://example.com/"}},
       "a window's url must be a route: https://example.com/"},
      {"webview|create_webview_window",
       {{"label", "store"}, {"url", "store"}},
       "a window's url must be a route: store"},
      {"webview|create_webview_window", {{"label", ""}, {"url", "/"}}, "a window needs a label"},
      {"webview|create_webview_window",
       {{"label", "settings"}, {"url", "/"}},
       "a window labelled `settings` already exists"},
      {"dialog|message", {{"title", "Hello"}}, "argument `message` must be a text"},
  };
  for (const auto& c : cases) {
    native.calls.clear();
    auto reply = call(c.op, c.args);
    ASSERT_TRUE(reply) << c.op << " " << c.args.dump();
    ASSERT_FALSE(*reply) << c.op << " " << c.args.dump();
    EXPECT_EQ(reply->error(), c.error) << c.op << " " << c.args.dump();
    EXPECT_EQ(native.calls, std::vector<std::string>{"reply"}) << c.op << " " << c.args.dump();
  }
  EXPECT_TRUE(native.created.empty());
  EXPECT_EQ(native.labels(), (std::vector<std::string>{"main", "settings"}));
}

// Without a label an operation falls on the window of the calling page, with one on the named
// window, whoever calls. The primitive stands before "reply" in the log, so the page hears back
// after the act, and success carries null.
TEST_F(WindowProtocolTest, ActsOnTheNamedWindowOrTheCallersOwn) {
  // The size cases take both ends of the range, and fractions are cut rather than rounded: 300.7
  // becomes 300.
  const struct {
    const char* caller;
    const char* op;
    Json args;
    const char* primitive;
  } cases[] = {
      {"main", "window|set_focus", Json::object(), "main focus"},
      {"settings", "window|set_focus", Json::object(), "settings focus"},
      {"main", "window|set_focus", {{"label", "settings"}}, "settings focus"},
      {"settings", "window|close", Json::object(), "settings close"},
      {"main", "window|center", Json::object(), "main center"},
      {"main", "window|start_dragging", Json::object(), "main start_dragging"},
      {"main",
       "window|set_title",
       {{"title", "Réglages"}, {"label", "settings"}},
       "settings set_title Réglages"},
      {"main", "window|set_always_on_top", {{"alwaysOnTop", true}}, "main set_keep_above true"},
      {"main", "window|set_always_on_top", {{"alwaysOnTop", false}}, "main set_keep_above false"},
      // Sizes are whole logical pixels from 1 to 100000.
      {"main", "window|set_size", {{"width", 1}, {"height", 100000}}, "main set_size 1x100000"},
      {"main", "window|set_size", {{"width", 300.7}, {"height", 124.2}}, "main set_size 300x124"},
  };
  for (const auto& c : cases) {
    native.calls.clear();
    auto reply = call(c.op, c.args, c.caller);
    ASSERT_TRUE(reply && *reply) << c.op << " " << c.args.dump();
    EXPECT_EQ(**reply, Json(nullptr)) << c.op;
    EXPECT_EQ(native.calls, (std::vector<std::string>{c.primitive, "reply"}))
        << c.caller << " " << c.op << " " << c.args.dump();
  }
}

// Each operation on one window, with arguments it takes.
const std::pair<const char*, Json> kOneWindowCalls[] = {
    {"window|title", Json::object()},
    {"window|is_visible", Json::object()},
    {"window|is_focused", Json::object()},
    {"window|is_decorated", Json::object()},
    {"window|is_resizable", Json::object()},
    {"window|is_always_on_top", Json::object()},
    {"window|scale_factor", Json::object()},
    {"window|inner_size", Json::object()},
    {"window|outer_size", Json::object()},
    {"window|inner_position", Json::object()},
    {"window|outer_position", Json::object()},
    {"window|center", Json::object()},
    {"window|close", Json::object()},
    {"window|set_focus", Json::object()},
    {"window|set_always_on_top", {{"alwaysOnTop", true}}},
    {"window|set_size", {{"width", 300}, {"height", 200}}},
    {"window|set_title", {{"title", "Réglages"}}},
    {"window|start_dragging", Json::object()},
};

TEST_F(WindowProtocolTest, ALabelThatIsNoTextNamesNoWindow) {
  // These are refused for their type, null included, so an explicit null does not count as a
  // missing label. The array and the object both contain the name of a real window, which a
  // lenient conversion might pick out. 18 operations, 7 labels and 2 callers make 252 refused
  // calls.
  const Json labels[] = {
      nullptr, 7, 1.5, true, false, Json::array({"settings"}), Json{{"label", "settings"}}};
  // window|close is among the operations, but the fake merely logs it, so settings is still there
  // for those that follow.
  for (const auto& [op, args] : kOneWindowCalls) {
    // The call itself is sound: without a label it succeeds on the caller's own window.
    auto own = call(op, args, "settings");
    ASSERT_TRUE(own && *own) << op;
    for (const auto& label : labels) {
      Json with_label = args;
      with_label["label"] = label;
      // A label that was dropped instead of refused would send the call to the caller's own
      // window, so both windows take a turn as caller.
      for (const char* caller : {"main", "settings"}) {
        native.calls.clear();
        auto reply = call(op, with_label, caller);
        ASSERT_TRUE(reply) << op << " " << with_label.dump();
        ASSERT_FALSE(*reply) << op << " " << with_label.dump();
        EXPECT_EQ(reply->error(), "argument `label` must be a text") << op;
        EXPECT_EQ(native.calls, std::vector<std::string>{"reply"})
            << op << " " << with_label.dump();
      }
    }
  }
  EXPECT_EQ(native.labels(), (std::vector<std::string>{"main", "settings"}));
}

TEST_F(WindowProtocolTest, TextsAWindowShowsAreBoundedInCharacters) {
  const struct {
    const char* op;
    Json args;  // without the bounded text
    const char* key;
    std::size_t max;
  } cases[] = {
      {"window|set_title", Json::object(), "title", app_lib::shell::kMaxTitleChars},
      {"window|set_title", {{"label", "settings"}}, "title", app_lib::shell::kMaxTitleChars},
      {"webview|create_webview_window",
       {{"label", "store"}, {"url", "/store"}},
       "title",
       app_lib::shell::kMaxTitleChars},
      {"dialog|message", Json::object(), "message", app_lib::shell::kMaxMessageChars},
      {"dialog|message", {{"message", "m"}}, "title", app_lib::shell::kMaxTitleChars},
      {"dialog|message", {{"message", "m"}}, "okLabel", app_lib::shell::kMaxTitleChars},
  };
  for (const auto& c : cases) {
    native.created.clear();
    native.dialogs.clear();
    // A case may have created store before; with the label taken, the create would be refused for
    // that and not for its title. The loop over accepted texts removes it again for the same
    // reason.
    native.remove("store");
    const std::string error =
        fmt::format("argument `{}` must be a text of at most {} characters", c.key, c.max);
    std::string wide;
    // é takes 2 bytes in UTF-8, so wide holds max characters in 2 * max bytes. It has to pass as
    // it is and fail with one x more, which a limit counted in bytes would get wrong.
    for (std::size_t i = 0; i < c.max; ++i) wide += "é";
    const std::string too_long[] = {std::string(c.max + 1, 'x'), wide + "x",
                                    std::string(10'000'000, 'x')};
    for (const auto& text : too_long) {
      Json args = c.args;
      args[c.key] = text;
      native.calls.clear();
      auto reply = call(c.op, args);
      ASSERT_TRUE(reply) << c.op << " " << c.key;
      ASSERT_FALSE(*reply) << c.op << " " << c.key << " " << text.size();
      EXPECT_EQ(reply->error(), error);
      EXPECT_EQ(native.calls, std::vector<std::string>{"reply"}) << c.op << " " << c.key;
    }
    EXPECT_TRUE(native.created.empty());
    EXPECT_TRUE(native.dialogs.empty());
    // At the bound, counted in characters however many bytes each takes, it is shown.
    for (const auto& text : {std::string(c.max, 'x'), wide}) {
      Json args = c.args;
      args[c.key] = text;
      native.calls.clear();
      native.created.clear();
      native.dialogs.clear();
      native.remove("store");
      auto reply = call(c.op, args);
      // A dialog has no reply until it is dismissed, so the text is looked up in what the fake was
      // asked to show, and the reply check below is skipped.
      if (std::string_view(c.op) == "dialog|message") {
        ASSERT_EQ(native.dialogs.size(), 1u) << c.key;
        const auto& shown = native.dialogs[0].second;
        EXPECT_EQ(c.key == std::string_view("message") ? shown.message
                  : c.key == std::string_view("title") ? shown.title
                                                       : shown.ok_label,
                  text);
        continue;
      }
      ASSERT_TRUE(reply && *reply) << c.op << " " << c.key;
      if (std::string_view(c.op) == "window|set_title") {
        EXPECT_EQ(native.calls.front(), (c.args.contains("label") ? "settings" : "main") +
                                            std::string(" set_title ") + text);
      } else {
        ASSERT_EQ(native.created.size(), 1u);
        EXPECT_EQ(native.created[0].title, text);
      }
    }
  }
}

// The fake fails with exactly these texts, and they have to reach the page unchanged as an error
// reply.
TEST_F(WindowProtocolTest, PassesOnWhatTheWindowSystemRefuses) {
  native.window("main").no_monitor = "no monitor to centre on";
  native.window("main").no_pointer = "no pointer to drag with";
  auto centred = call("window|center");
  ASSERT_TRUE(centred && !*centred);
  EXPECT_EQ(centred->error(), "no monitor to centre on");
  auto dragged = call("window|start_dragging");
  ASSERT_TRUE(dragged && !*dragged);
  EXPECT_EQ(dragged->error(), "no pointer to drag with");
}

TEST_F(WindowProtocolTest, AnswersQueriesOfAWindowInPhysicalPixels) {
  // The fields are moved off their defaults, so an answer taken from main, which keeps the
  // defaults and makes the calls, would be noticed.
  FakeWindow& settings = native.window("settings");
  settings.title_text = "Settings";
  settings.visible = false;
  settings.focused = true;
  settings.decorated = true;
  settings.resizable = true;
  settings.above = true;
  settings.scale = 2;
  settings.logical_size = {400, 330};
  settings.logical_position = {-5, 70};
  // Scale 2 doubles sizes and positions, negative ones as well: 400x330 gives 800x660 and x = -5
  // gives -10. Inner and outer answers are equal, since a window reports a single size and a
  // single position.
  const struct {
    const char* op;
    Json value;
  } cases[] = {
      {"window|title", "Settings"},
      {"window|is_visible", false},
      {"window|is_focused", true},
      {"window|is_decorated", true},
      {"window|is_resizable", true},
      {"window|is_always_on_top", true},
      {"window|scale_factor", 2},
      {"window|inner_size", {{"width", 800}, {"height", 660}}},
      {"window|outer_size", {{"width", 800}, {"height", 660}}},
      {"window|inner_position", {{"x", -10}, {"y", 140}}},
      {"window|outer_position", {{"x", -10}, {"y", 140}}},
  };
  for (const auto& c : cases) {
    auto reply = call(c.op, {{"label", "settings"}});
    ASSERT_TRUE(reply && *reply) << c.op;
    EXPECT_EQ((*reply)->dump(), c.value.dump()) << c.op;  // key order too
  }
  // The caller's own window at scale 1 answers in its own logical pixels.
  auto own = call("window|inner_size");
  ASSERT_TRUE(own && *own);
  EXPECT_EQ(**own, (Json{{"width", 334}, {"height", 124}}));

  for (const char* op : {"window|get_all_windows", "webview|get_all_webviews"}) {
    auto all = call(op);
    ASSERT_TRUE(all && *all) << op;
    EXPECT_EQ(**all, Json::array({"main", "settings"})) << op;
  }
}

// Creating a window is more lenient than window|set_size, which refuses a bad size. Here width 0
// gives 800, height "600" gives the default 600, title 5 an empty title and center "yes" false.
// Label and url get no such fallback, as the refusals above show.
TEST_F(WindowProtocolTest, PageWindowsAreFramelessPanelsUnlessTheyAsk) {
  // What a page gets when it asks for nothing but a label and a route.
  const auto panel = [](std::string label, std::string url) {
    return app_lib::shell::WindowConfig{.label = std::move(label),
                                        .url = std::move(url),
                                        .title = "",
                                        .width = 800,
                                        .height = 600,
                                        .center = false,
                                        .resizable = false,
                                        .transparent = true,
                                        .decorations = false,
                                        .shadow = false,
                                        .visible = true,
                                        .focus = true,
                                        .always_on_top = false};
  };
  // The updater case turns all eight flags away from their panel defaults, so an option that is
  // ignored would be seen. Its height of 260.9 is cut to 260.
  const struct {
    Json args;
    app_lib::shell::WindowConfig config;
  } cases[] = {
      {{{"label", "store"}, {"url", "/store"}}, panel("store", "/store")},
      // Sizes out of bounds and values of the wrong type fall back to the defaults.
      {{{"label", "wizard"},
        {"url", "/wizard/step-1"},
        {"title", 5},
        {"width", 0},
        {"height", "600"},
        {"center", "yes"}},
       panel("wizard", "/wizard/step-1")},
      {{{"label", "updater"},
        {"url", "/updater"},
        {"title", "Update"},
        {"width", 420},
        {"height", 260.9},
        {"center", true},
        {"resizable", true},
        {"transparent", false},
        {"decorations", true},
        {"shadow", true},
        {"alwaysOnTop", true},
        {"focus", false},
        {"visible", false}},
       {.label = "updater",
        .url = "/updater",
        .title = "Update",
        .width = 420,
        .height = 260,
        .center = true,
        .resizable = true,
        .transparent = false,
        .decorations = true,
        .shadow = true,
        .visible = false,
        .focus = false,
        .always_on_top = true}},
  };
  for (const auto& c : cases) {
    native.created.clear();
    auto reply = call("webview|create_webview_window", c.args);
    ASSERT_TRUE(reply && *reply) << c.args.dump() << ": " << reply->error();
    EXPECT_EQ(**reply, Json(nullptr));
    ASSERT_EQ(native.created.size(), 1u) << c.args.dump();
    const auto& got = native.created[0];
    const auto& want = c.config;
    // std::tie compares many fields at once through references. A new field of WindowConfig has to
    // be added on both sides to be checked.
    EXPECT_EQ(std::tie(got.label, got.url, got.title, got.width, got.height),
              std::tie(want.label, want.url, want.title, want.width, want.height))
        << c.args.dump();
    EXPECT_EQ(std::tie(got.center, got.resizable, got.transparent, got.decorations, got.shadow,
                       got.visible, got.focus, got.always_on_top),
              std::tie(want.center, want.resizable, want.transparent, want.decorations, want.shadow,
                       want.visible, want.focus, want.always_on_top))
        << c.args.dump();
  }
  EXPECT_EQ(native.labels(),
            (std::vector<std::string>{"main", "settings", "store", "wizard", "updater"}));
}

// These windows go through protocol.create and not through a page's call, so a url without a
// leading slash is accepted and made into a route: settings/global becomes /settings/global, and
// index.html becomes the root /.
TEST_F(WindowProtocolTest, ConfiguredWindowsLoadARouteOfThePages) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "/"},
      {"/", "/"},
      {"settings/global", "/settings/global"},
      {"/store", "/store"},
  };
  // The window main of the built-in configuration, under other labels: only its url changes.
  app_lib::shell::WindowConfig config = app.config().windows.at(0);
  int n = 0;
  for (const auto& [url, route] : cases) {
    // A fresh label for each round, w0 to w3, because labels have to be unique.
    config.label = fmt::format("w{}", n++);
    config.url = url;
    ASSERT_TRUE(protocol.create(config)) << url;
    const auto& got = native.created.back();
    EXPECT_EQ(got.url, route) << url;
    EXPECT_EQ(std::tie(got.label, got.title, got.width, got.height, got.center, got.transparent,
                       got.decorations, got.resizable),
              std::tie(config.label, config.title, config.width, config.height, config.center,
                       config.transparent, config.decorations, config.resizable))
        << url;
  }
  // The fixture has already added main and the fake would accept a second one, so this refusal is
  // the protocol's own.
  config.label = "main";
  auto duplicate = protocol.create(config);
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error(), "a window labelled `main` already exists");
}

// The reply has to be out before the process ends, as nothing can be sent afterwards. A code that
// is no whole number falls back to 0: 2.5 is not cut to 2, and the text "1" is not read as a
// number. No run_queued() is needed here, unlike for restart below.
TEST_F(WindowProtocolTest, ExitRepliesFirstThenEndsWithTheGivenCode) {
  const std::pair<Json, const char*> cases[] = {
      {{{"code", 3}}, "exit 3"},
      {Json::object(), "exit 0"},
      {{{"code", 2.5}}, "exit 0"},
      {{{"code", "1"}}, "exit 0"},
  };
  for (const auto& [args, exit] : cases) {
    native.calls.clear();
    auto reply = call("process|exit", args);
    ASSERT_TRUE(reply && *reply) << args.dump();
    EXPECT_EQ(native.calls, (std::vector<std::string>{"reply", exit})) << args.dump();
  }
}

TEST_F(WindowProtocolTest, RestartSavesTheStoresOnceTheReplyHasGoneOut) {
  app_lib::shell::store_plugin(std::chrono::hours(1))(app);
  auto store = app.state().get<app_lib::shell::StoreService>().open("settings.json");
  ASSERT_TRUE(store) << store.error();
  (*store)->set("language", "fr");
  // The fixture points XDG_DATA_HOME at home / "data", so the store is written there, under the
  // app's identifier, and not into the folders of whoever runs the test.
  const auto file = (home.path() / "data" / app.config().identifier / "settings.json");
  std::string saved_at_restart;
  // Reads the file from inside restart(), so the content has to be on disk by then; a save that
  // came after the restart would leave this text without it.
  native.on_restart = [&] { saved_at_restart = test::read_file(file); };

  // The restart goes through later(): after the call the reply alone is logged and the file does
  // not exist. run_queued() then runs the put-off step, which saves the changed store and
  // restarts.
  auto reply = call("process|restart");
  ASSERT_TRUE(reply && *reply);
  EXPECT_EQ(native.calls, std::vector<std::string>{"reply"});  // nothing before the reply is out
  EXPECT_FALSE(std::filesystem::exists(file));
  native.run_queued();
  EXPECT_EQ(native.calls, (std::vector<std::string>{"reply", "restart"}));
  EXPECT_EQ(Json::parse(saved_at_restart), (Json{{"language", "fr"}}));
}

// call gives no value while the box is open; the reply comes through the stored callback once
// dismiss runs. The parent is the window of the calling page. Options left out fall back to an
// empty title, OK and info, and the unknown kind question becomes info too.
TEST_F(WindowProtocolTest, AMessageBoxAnswersWhenDismissed) {
  const struct {
    Json args;
    const char* caller;
    app_lib::shell::MessageDialog dialog;
  } cases[] = {
      {{{"message", "Saved"}}, "main", {"Saved", "", "OK", app_lib::shell::MessageKind::info}},
      {{{"message", "No network"}, {"kind", "error"}, {"title", "Sign-in"}, {"okLabel", "Close"}},
       "settings",
       {"No network", "Sign-in", "Close", app_lib::shell::MessageKind::error}},
      {{{"message", "Careful"}, {"kind", "warning"}},
       "main",
       {"Careful", "", "OK", app_lib::shell::MessageKind::warning}},
      {{{"message", "Hm"}, {"kind", "question"}},
       "main",
       {"Hm", "", "OK", app_lib::shell::MessageKind::info}},
  };
  for (const auto& c : cases) {
    native.calls.clear();
    native.dialogs.clear();
    auto reply = call("dialog|message", c.args, c.caller);
    EXPECT_FALSE(reply) << "answered before the box was dismissed: " << c.args.dump();
    ASSERT_EQ(native.dialogs.size(), 1u);
    const auto& [parent, got] = native.dialogs[0];
    EXPECT_EQ(parent, c.caller);
    EXPECT_EQ(std::tie(got.message, got.title, got.ok_label, got.kind),
              std::tie(c.dialog.message, c.dialog.title, c.dialog.ok_label, c.dialog.kind))
        << c.args.dump();
    native.dismiss();
    EXPECT_EQ(native.calls, (std::vector<std::string>{"message_dialog", "reply"}));
  }
}

TEST_F(WindowProtocolTest, EventsReachTheBridgeOfEachListeningPage) {
  // The protocol is what carries events to the windows, so it is set as the sink before the first
  // emit.
  app.events().set_page_sink(&protocol);
  app.events().page_listen("main", "listenMusic");
  app.events().page_listen("settings", "listenMusic");
  // emit reaches both listeners with an empty target; emit_to reaches settings alone, with its
  // label as target, although main listens for the same name. Payloads arrive as JSON text, so the
  // quotes in the title stay escaped and the number 7 comes as "7".
  ASSERT_TRUE(app.events().emit("listenMusic", Json{{"title", "a \"b\""}}));
  ASSERT_TRUE(app.events().emit_to("settings", "listenMusic", 7));
  using Event = std::array<std::string, 3>;
  const Event both{"listenMusic", R"({"title":"a \"b\""})", ""};
  const Event one{"listenMusic", "7", "settings"};
  EXPECT_EQ(native.window("main").events, std::vector<Event>{both});
  EXPECT_EQ(native.window("settings").events, (std::vector<Event>{both, one}));
}

// The listeners of a page have to go with its window, or a new window under the same label would
// get events that its own page did not ask for.
TEST_F(WindowProtocolTest, AWindowThatIsGoneIsForgottenAndAnnounced) {
  app.events().set_page_sink(&protocol);
  app.events().page_listen("main", "window://destroyed");
  app.events().page_listen("settings", "window://destroyed");
  app.events().page_listen("settings", "listenMusic");
  std::vector<std::string> heard;
  app.events().listen("window://destroyed", [&](const std::string& p) { heard.push_back(p); });

  // The window has left the window system before the protocol is told, so the announcement has to
  // work without it. The core listener and the page in main both hear it, with the label as JSON.
  native.remove("settings");
  protocol.destroyed(app, "settings");
  EXPECT_EQ(heard, std::vector<std::string>{R"({"label":"settings"})"});
  EXPECT_EQ(native.window("main").events,
            (std::vector<std::array<std::string, 3>>{
                {"window://destroyed", R"({"label":"settings"})", ""}}));

  // A later window with the same label starts with no listeners of the old page.
  native.add("settings");
  // emit still succeeds with nobody left to hear listenMusic, and the new settings window gets
  // nothing.
  ASSERT_TRUE(app.events().emit("listenMusic", nullptr));
  EXPECT_TRUE(native.window("settings").events.empty());
  auto gone = call("window|is_visible", {{"label", "nowhere"}});
  ASSERT_TRUE(gone && !*gone);
  EXPECT_EQ(gone->error(), "window not found");
}

TEST_F(WindowProtocolTest, TheCoreShowsAndFocusesWindowsByLabel) {
  // The core's own way to the windows, without a page or a reply; the log shows that it ends in
  // the same primitives.
  app_lib::shell::Windows& windows = app.windows();
  EXPECT_TRUE(windows.exists("main"));
  EXPECT_FALSE(windows.exists("wizard"));
  ASSERT_TRUE(windows.show("main"));
  ASSERT_TRUE(windows.focus("settings"));
  EXPECT_EQ(native.calls, (std::vector<std::string>{"main show", "settings focus"}));
  // Errors here name the label, where a page is told just "window not found". Neither failure adds
  // a window or throws; the text comes back in the result.
  for (auto result : {windows.show("wizard"), windows.focus("wizard")}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "window not found: wizard");
  }
}

}  // namespace

/*
 * Feeds the shell's message router the texts a page would send and checks the replies, along with
 * the stores, events, files and processes they touch. IpcFixture prepares a fake app, then builds
 * a router over it; call() wraps a command and its arguments as JSON text, and send() hands that
 * text to the router under a window label and blocks until the reply arrives. Names with a bar,
 * such as `store|get`, are shell operations checked against a permission table, while names
 * without one go to the program's dispatcher. Several tests also reach past the router into the
 * app's StoreService to compare both sides.
 */
#include <future>
#include <optional>

#include <signal.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/builtin.hpp"
#include "lib/dispatcher.hpp"
#include "shell/ipc.hpp"
#include "shell/operations.hpp"
#include "shell/permissions.hpp"
#include "shell/plugins.hpp"
#include "support/fixtures.hpp"
#include "support/standin.hpp"

namespace {

using namespace std::chrono_literals;
using app_lib::runtime::Json;
using app_lib::shell::Reply;

// googletest builds a new fixture for every test, so stores, listeners and recorded events start
// afresh. Members are destroyed in reverse order: the router, which is given fake.app, must stay
// declared after `fake` so that it goes first.
struct IpcFixture : testing::Test {
  test::FakeApp fake;
  std::unique_ptr<app_lib::shell::IpcRouter> router;

  IpcFixture() {
    app_lib::shell::store_plugin(std::chrono::hours(1))(fake.app);
    app_lib::shell::autostart_plugin()(fake.app);
    app_lib::shell::Operations operations;
    // Well within the time `send` waits for a reply.
    app_lib::shell::add_core_operations(operations, {.opener = 1500ms});
    // The operations are moved in, so whatever the router should offer has to be registered above
    // this line. The dispatcher is created once, in the lambda's capture, and serves all later
    // invocations.
    router = std::make_unique<app_lib::shell::IpcRouter>(
        fake.app,
        [dispatcher = app_lib::make_dispatcher()](app_lib::shell::App& app,
                                                  app_lib::shell::Invocation& call) {
          return dispatcher(app, call);
        },
        std::move(operations));
  }

  // Turns the router's callback into a plain return value. The callback shares ownership of the
  // promise, so it stays valid wherever the router keeps the callback and whichever thread runs
  // it. A second reply to one message would make set_value throw, since a promise takes a single
  // value.
  Reply send(const std::string& label, const std::string& message) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    router->handle(label, message, [promise](Reply r) { promise->set_value(std::move(r)); });
    EXPECT_EQ(future.wait_for(5s), std::future_status::ready) << message;
    return future.get();
  }
  // Serializes the envelope rather than passing values, so the router's own parsing is part of
  // what these tests cover. A braced list of pairs such as {{"path", "a"}} becomes a JSON object,
  // which is the shape `args` must have.
  Reply call(const std::string& cmd, Json args = Json::object(),
             const std::string& label = "main") {
    return send(label, Json{{"cmd", cmd}, {"args", args}}.dump());
  }
};

TEST_F(IpcFixture, RejectsMalformedMessages) {
  // The last two cases pair the same bad `args` error with a shell operation and a program
  // command: the shape of the message is checked alike for both kinds.
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "invalid message: not JSON"},
      {"[1,2]", "invalid message: not a JSON object"},
      {R"({"args":{}})", "invalid message: `cmd` must be a non-empty text"},
      {R"({"cmd":7})", "invalid message: `cmd` must be a non-empty text"},
      {R"({"cmd":""})", "invalid message: `cmd` must be a non-empty text"},
      {R"({"cmd":"store|keys","args":[1]})", "invalid message: `args` must be an object"},
      {R"({"cmd":"reset_app_data","args":"x"})", "invalid message: `args` must be an object"},
  };
  for (const auto& [message, error] : cases) {
    auto reply = send("main", message);
    // Stops the test here on an unexpected success, because error() below may be read only from a
    // refused reply.
    ASSERT_FALSE(reply) << message;
    EXPECT_EQ(reply.error(), error);
  }
}

TEST_F(IpcFixture, ProgramCommandsAreAllowedInEveryWindow) {
  // The third label is in no permission table, yet the command still runs: program commands do not
  // depend on the label.
  for (const char* label : {"main", "settings", "some-window-of-a-page"}) {
    auto reply = call("reset_app_data", Json::object(), label);
    ASSERT_TRUE(reply) << label << ": " << reply.error();
    // The parentheses matter: Json(nullptr) is null, whereas braces would make an array holding
    // null.
    EXPECT_EQ(*reply, Json(nullptr));
    // One letter more than a real command, so a match by prefix would let it through. It must fail
    // as not found, not as forbidden.
    auto unknown = call("reset_app_datas", Json::object(), label);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Command reset_app_datas not found");
  }
}

TEST_F(IpcFixture, ChecksEveryShellOperationAgainstThePermissionTable) {
  struct Case {
    const char* label;
    const char* cmd;
    const char* error;  // nullptr: allowed (and implemented)
  };
  // Each refusal names both the operation and the window. `menu|popup` from `main` shows that
  // permission and implementation are separate steps: it passes the table and then fails as
  // unsupported.
  const Case cases[] = {
      {"settings", "app|version", nullptr},
      {"updater", "os|platform", nullptr},
      {"settings", "window|hide", "window|hide not allowed in window `settings`"},
      {"main", "window|hide", "window|hide not allowed in window `main`"},
      {"store", "vault|destroy", "vault|destroy not allowed in window `store`"},
      {"wizard", "vault|remove_secret", "vault|remove_secret not allowed in window `wizard`"},
      {"main", "opener|open_path", "opener|open_path not allowed in window `main`"},
      {"main", "window|set_position", "window|set_position not allowed in window `main`"},
      {"intruder", "app|version", "app|version not allowed in window `intruder`"},
      {"main", "menu|popup", "menu|popup is not supported on this platform"},
  };
  for (const auto& c : cases) {
    auto reply = call(c.cmd, Json::object(), c.label);
    if (c.error == nullptr) {
      // The text after << is evaluated only when the check fails, so error() is not read from a
      // successful reply.
      EXPECT_TRUE(reply) << c.label << " " << c.cmd << ": " << reply.error();
    } else {
      ASSERT_FALSE(reply) << c.label << " " << c.cmd;
      EXPECT_EQ(reply.error(), c.error);
    }
  }
  // Both calls use the default label `main`. The version is pinned as a literal, so a change to
  // the version the shell reports must be made here too.
  EXPECT_EQ(*call("app|version"), Json("3.5.0"));
  EXPECT_EQ(*call("os|platform"), Json("linux"));
}

// What each window may call is checked against the pages' own calls in the
// pages' tests; here, that the table as built holds its windows and no repeat.
TEST(PermissionTable, ListsTheWindowsAndEachOperationOnce) {
  auto config = app_lib::config::builtin();
  // Vector equality covers order as well as content, so reordering the windows fails too. The
  // outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(config.capability.windows,
            (std::vector<std::string>{"main", "settings", "wizard", "store", "updater"}));
  for (const auto& [service, operations] : config.capability.allow) {
    // A set drops repeats, so the sizes differ as soon as one name occurs twice: three entries
    // with one repeat give 2 against 3.
    EXPECT_EQ(std::set<std::string>(operations.begin(), operations.end()).size(), operations.size())
        << service << " repeats an operation";
  }
}

TEST_F(IpcFixture, StoresAreSharedWithTheCoreAndNotifyListeningWindows) {
  auto rid = call("store|load", {{"path", "settings.json"}});
  ASSERT_TRUE(rid) << rid.error();
  // Loading the same path from another window must give the same resource id, which is what makes
  // it one shared store and not two copies.
  EXPECT_EQ(*call("store|load", {{"path", "settings.json"}}, "settings"), *rid);
  // Nothing has loaded provider.json, and get_store answers null instead of opening it.
  EXPECT_EQ(*call("store|get_store", {{"path", "provider.json"}}), Json(nullptr));
  // Opens the store from the C++ side. Its id equals the one the pages got, so the later checks
  // through `core` see the pages' own writes.
  auto core = *fake.app.state().get<app_lib::shell::StoreService>().open("settings.json");
  EXPECT_EQ(Json(core->resource_id()), *rid);

  // `settings` listens while `main`, the default label, makes the changes. The listener must be
  // registered before the first set, or that change would go unrecorded.
  ASSERT_TRUE(call("event|listen", {{"event", "store://change"}}, "settings"));
  ASSERT_TRUE(call("store|set", {{"rid", *rid}, {"key", "language"}, {"value", "fr"}}));
  EXPECT_EQ(core->get("language"), Json("fr"));
  EXPECT_EQ(*call("store|get", {{"rid", *rid}, {"key", "language"}}),
            Json({{"exists", true}, {"value", "fr"}}));
  // `exists` is what tells a missing key from a key whose stored value is null.
  EXPECT_EQ(*call("store|get", {{"rid", *rid}, {"key", "nope"}}),
            Json({{"exists", false}, {"value", nullptr}}));
  EXPECT_EQ(*call("store|entries", {{"rid", *rid}}), Json::parse(R"([["language","fr"]])"));
  EXPECT_EQ(*call("store|delete", {{"rid", *rid}, {"key", "language"}}), Json(true));
  // Deleting an absent key is no error: it replies false, and it must send no change event either,
  // as the count below shows.
  EXPECT_EQ(*call("store|delete", {{"rid", *rid}, {"key", "language"}}), Json(false));
  EXPECT_EQ(*call("store|length", {{"rid", *rid}}), Json(0));

  auto changes = fake.windows.events("store://change");
  // Two events for the whole sequence: one for the set and one for the first delete. Reads and the
  // delete that found nothing add none.
  ASSERT_EQ(changes.size(), 2u);
  for (const auto& e : changes) EXPECT_EQ(e.labels, std::vector<std::string>{"settings"});
  // The second event is the delete, so it reports that the key no longer exists.
  EXPECT_EQ(Json::parse(changes[1].payload)["exists"], Json(false));

  auto bad = call("store|get", {{"rid", 999}, {"key", "x"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no store with resource id 999");
}

// A page reaches only stores: never the vault, a moved-aside copy, or a file elsewhere.
TEST_F(IpcFixture, StoreNamesOfOtherFilesAreInvalidArguments) {
  const auto vault = fake.data_dir() / "vault.hold";
  // Written before the refused calls so that the comparison at the end can show whether any of
  // them touched it.
  test::write_file(vault, "PARTI\x03");
  // The last path does not end in .json either, yet it gets the path error: leaving the directory
  // is judged before the ending.
  const std::pair<const char*, const char*> cases[] = {
      {"vault.hold", "invalid store name: vault.hold (not a .json file)"},
      {"settings.json.damaged-20250101T000000Z",
       "invalid store name: settings.json.damaged-20250101T000000Z (not a .json file)"},
      {"../../etc/passwd", "invalid store path: ../../etc/passwd"},
  };
  for (const auto& [path, reason] : cases) {
    // get_store opens nothing, but it must refuse the same names as load with the same reason.
    for (const char* operation : {"store|load", "store|get_store"}) {
      auto reply = call(operation, {{"path", path}});
      ASSERT_FALSE(reply) << operation << " " << path;
      EXPECT_EQ(reply.error(),
                fmt::format("invalid args `path` for command `{}`: {}", operation, reason));
    }
  }
  // Gives any store wrongly opened on the vault its chance to write before the file is read back.
  fake.app.state().get<app_lib::shell::StoreService>().save_all();
  EXPECT_EQ(test::read_file(vault), "PARTI\x03");
}

TEST_F(IpcFixture, EventsReachOnlyTheWindowsThatListen) {
  ASSERT_TRUE(call("event|listen", {{"event", "updater-block-main"}}, "main"));
  ASSERT_TRUE(call("event|listen", {{"event", "updater-block-main"}}, "settings"));
  // Both windows listen at this point, but emit_to names `main`, so `settings` must not get this
  // one. The sender `updater` does not listen and appears in no list of receivers.
  ASSERT_TRUE(call("event|emit_to",
                   {{"target", "main"}, {"event", "updater-block-main"}, {"payload", true}},
                   "updater"));
  ASSERT_TRUE(call("event|emit", {{"event", "updater-block-main"}}, "updater"));
  // Placed between two identical emits so that their receivers can be compared: main and settings
  // before it, main alone after it.
  ASSERT_TRUE(call("event|unlisten", {{"event", "updater-block-main"}}, "settings"));
  ASSERT_TRUE(call("event|emit", {{"event", "updater-block-main"}}, "updater"));
  auto sent = fake.windows.events("updater-block-main");
  // Three emits leave three records; an event that goes to two windows is still one record with
  // two labels.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].label, "main");
  EXPECT_EQ(sent[0].labels, std::vector<std::string>{"main"});
  // The payload is recorded as JSON text, so the boolean true arrives as these four letters.
  EXPECT_EQ(sent[0].payload, "true");
  EXPECT_EQ(sent[1].labels, (std::vector<std::string>{"main", "settings"}));
  EXPECT_EQ(sent[2].labels, std::vector<std::string>{"main"});

  // Pages cannot forge the shell's own events.
  auto forged = call("event|emit", {{"event", "deep-link://new-url"}, {"payload", "[]"}});
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error(), "event `deep-link://new-url` is reserved for the shell");
}

TEST_F(IpcFixture, OpensOnlyMailTelephoneAndWebAddresses) {
  test::TempDir bin;
  auto record = bin.path() / "opened";
  // Stands in for the desktop's opener. It prints each argument on a line of its own and appends,
  // so runs pile up in one file and an address split into several arguments would show as extra
  // lines.
  test::write_file(bin.path() / "xdg-open",
                   "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.string() + "'\n");
  // Without the execute permission the script could not be started as a program.
  std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
  // The script's directory comes first in PATH, so this xdg-open is found before an installed one.
  test::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));

  const char* allowed[] = {"https://example.com/a?b=c", "http://example.com", "mailto:a@b.c",
                           "tel:+33123456789"};
  // `--help` would be read by the opener as an option and not as an address. The upper-case
  // address shows that schemes are compared by exact case.
  const char* refused[] = {
      "file:///etc/passwd",  "javascript:alert(1)",    "ftp://x", "/usr/bin/xterm", "--help",
      "HTTPS://EXAMPLE.COM", "quavely-ui://localhost/"};
  for (const char* url : allowed) EXPECT_TRUE(call("opener|open_url", {{"url", url}})) << url;
  for (const char* url : refused) {
    auto reply = call("opener|open_url", {{"url", url}});
    ASSERT_FALSE(reply) << url;
    EXPECT_EQ(reply.error(), std::string("URL not allowed by the opener: ") + url);
  }
  // The file holds the four allowed addresses in call order and nothing else, so no refused one
  // reached the opener. It is read straight after the replies, so each run must have written its
  // line by the time its reply came.
  EXPECT_EQ(test::read_file(record),
            "https://example.com/a?b=c\nhttp://example.com\nmailto:a@b.c\ntel:+33123456789\n");
}

// The desktop's opener may hand the address to a browser it starts, or run
// that browser itself for as long as it lives: the reply comes at the latest
// at the limit, and neither it nor the browser is killed.
TEST_F(IpcFixture, TheOpenerRepliesWithinItsLimitAndLeavesTheBrowserRunning) {
  struct Case {
    const char* name;
    std::string script;  // after the opener records its own process id
    std::optional<std::string> error;
  };
  // The first three cases separate two things a caller could wait for. In the first the opener
  // exits but its output stays open in the child; in the second the output closes but the process
  // lives on; in the third neither ends. Each sleep lasts 60 s, far past the 1.5 s limit. The
  // fourth fails at once, and its exit status and message do not appear in the error.
  const Case cases[] = {
      {"starts a browser that keeps its output", "sleep 60 &\necho $! > \"$0.browser\"\n",
       std::nullopt},
      {"runs the browser itself, its output closed", "exec >/dev/null 2>&1\nexec sleep 60\n",
       std::nullopt},
      {"runs the browser itself", "exec sleep 60\n", std::nullopt},
      {"fails", "echo 'no method available' >&2\nexit 4\n", "could not open https://example.com/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir bin;
    const auto opener = bin.path() / "xdg-open";
    // `$0` is the script's own path, so the id file lands beside it. `exec` keeps the process id,
    // so in the cases that use it the recorded id is also that of the sleep standing in for the
    // browser.
    test::write_file(opener, "#!/bin/sh\necho $$ > \"$0.pid\"\n" + c.script);
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    // The old PATH is kept at the end because the scripts need to find `sleep`.
    test::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
    auto reply = call("opener|open_url", {{"url", "https://example.com/a"}});
    if (c.error) {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), *c.error);
      // The failing opener leaves no browser behind, so there is no process to check.
      continue;
    }
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, Json(nullptr));
    // The browser still runs. One the opener ran itself is the shell's child:
    // once it ends, the shell reaps it.
    const bool own = !std::filesystem::exists(opener.string() + ".browser");
    auto browser_file = opener.string() + (own ? ".pid" : ".browser");
    // The shell creates the file before echo fills it, so waiting for mere existence could read an
    // empty text, on which stoi throws.
    ASSERT_TRUE(test::eventually([&] { return !test::read_file(browser_file).empty(); }));
    int browser = std::stoi(test::read_file(browser_file));
    // Signal 0 delivers nothing and just reports whether the process exists. The SIGKILL after it
    // ends the sleep, which would otherwise outlive the test.
    EXPECT_EQ(::kill(browser, 0), 0);
    ::kill(browser, SIGKILL);
    // A process can reap its own children alone. The browser started in the background is the
    // opener's child, so the check is skipped for it.
    if (own) EXPECT_TRUE(test::eventually([&] { return test::reaped(browser); }));
  }
}

TEST_F(IpcFixture, AnswersPathQuestions) {
  EXPECT_EQ(*call("path|resolve_directory", {{"directory", "appData"}}),
            Json(fake.data_dir().string()));
  // `..` cancels the part before it: /a/b with ../c gives /a/c, and d.json is then appended. The
  // directories need not exist.
  EXPECT_EQ(*call("path|join", {{"paths", {"/a/b", "../c", "d.json"}}}), Json("/a/c/d.json"));
  EXPECT_EQ(*call("path|basename", {{"path", "/a/b/vault.hold"}, {"ext", ".hold"}}), Json("vault"));
  // The extension starts after the last dot, so `b.tar.gz` gives gz and not tar.gz.
  EXPECT_EQ(*call("path|extname", {{"path", "/a/b.tar.gz"}}), Json("gz"));
  EXPECT_EQ(*call("path|dirname", {{"path", "/a/b/c"}}), Json("/a/b"));
  EXPECT_EQ(*call("path|is_absolute", {{"path", "a/b"}}), Json(false));
  auto unknown = call("path|resolve_directory", {{"directory", "everywhere"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown directory `everywhere`");
  // A single text is refused, not taken as a list of one.
  auto wrong = call("path|join", {{"paths", "a"}});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "argument `paths` must be a list of texts");
}

TEST_F(IpcFixture, ErrorsQuoteAnOutsideTextOnlyInPart) {
  const std::string huge(10'000'000, 'x');
  // The calls run while the array is being built, so all four replies exist before the first
  // check. Each sends the long text down a different route: program command name, shell operation
  // name, command argument and operation argument.
  const std::pair<Reply, const char*> cases[] = {
      {call(huge), "Command xxx"},
      {call("store|" + huge), "store|xxx"},
      {call("list_browser_domains", {{"browser", huge}}), "Unknown browser: xxx"},
      {call("opener|open_url", {{"url", "file:///" + huge}}),
       "URL not allowed by the opener: file:///xxx"},
  };
  for (const auto& [reply, prefix] : cases) {
    ASSERT_FALSE(reply);
    // On failure just the first 80 bytes are printed, since an uncut error would put millions of
    // characters in the test output.
    EXPECT_TRUE(reply.error().starts_with(prefix)) << reply.error().substr(0, 80);
    EXPECT_LT(reply.error().size(), 400u);
    // A cut text ends in an ellipsis and a bracketed number. The quoted texts are 10000000,
    // 10000006 or 10000008 bytes long, depending on the prefix, and all of these begin with
    // 100000.
    EXPECT_NE(reply.error().find("… (100000"), std::string::npos) << reply.error().size();
  }
}

// Sent as text: a value this deep cannot even be built here without exhausting the stack.
TEST_F(IpcFixture, RefusesNestingPastTheLimitBeforeAnyValueIsBuilt) {
  auto rid = call("store|load", {{"path", "settings.json"}});
  ASSERT_TRUE(rid) << rid.error();
  auto core = *fake.app.state().get<app_lib::shell::StoreService>().open("settings.json");
  // Left open after `"value":`, so each use appends a value and then `}}` to close `args` and the
  // message.
  const std::string store_set =
      R"({"cmd":"store|set","args":{"rid":)" + rid->dump() + R"(,"key":"k","value":)";
  const std::string too_deep = "nested deeper than 256 levels";
  const std::string value_error = "invalid args `value` for command `store|set`: " + too_deep;
  // The error depends on where the excess lies. Inside an argument it names that argument and the
  // command, even when `cmd` comes after the deep value, as in the third case. In an unrelated
  // field, or when the whole message is an array, it is an invalid message. With 255 levels of
  // value the total is 2 + 255 = 257, one too many.
  const struct {
    std::string message;
    std::string error;
  } cases[] = {
      {store_set + test::nested_arrays(60000) + "}}", value_error},
      // The message's own two levels count: 254 levels of value are the most it can hold.
      {store_set + test::nested_arrays(255) + "}}", value_error},
      {R"({"args":{"key":"k","value":)" + test::nested_arrays(60000) + R"(,"rid":)" + rid->dump() +
           R"(},"cmd":"store|set"})",
       value_error},
      {R"({"cmd":"save_theme_store","args":{"themeSlug":)" + test::nested_arrays(60000) +
           R"(,"themeVariantId":"v","view":"x"}})",
       "invalid args `themeSlug` for command `save_theme_store`: " + too_deep},
      {R"({"cmd":"store|set","extra":)" + test::nested_arrays(60000) + "}",
       "invalid message: " + too_deep},
      {test::nested_arrays(60000), "invalid message: " + too_deep},
  };
  for (const auto& c : cases) {
    auto reply = send("main", c.message);
    ASSERT_FALSE(reply) << c.message.substr(0, 80);
    EXPECT_EQ(reply.error(), c.error) << c.message.substr(0, 80);
  }
  // A refusal must leave no trace: no key stored, no theme file written and no change event sent.
  EXPECT_FALSE(core->has("k"));
  EXPECT_FALSE(std::filesystem::exists(fake.data_dir() / "theme.json"));
  EXPECT_TRUE(fake.windows.events("store://change").empty());

  // 2 + 254 = 256 levels is exactly the limit, so the same text with one level less is stored
  // whole.
  auto at_limit = send("main", store_set + test::nested_arrays(254) + "}}");
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(core->get("k"), Json::parse(test::nested_arrays(254)));
}

}  // namespace

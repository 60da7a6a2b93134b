#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "lib/deep_link.hpp"
#include "lib/setup.hpp"
#include "shell/deep_links.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"

namespace {

using app_lib::runtime::Json;

// The payload is the raw event text, so a case can hold something that isn't a JSON array of
// strings. focused counts the focus requests, one for each relayed link while settings is open.
struct Case {
  const char* name;
  std::string payload;
  bool settings_open;
  std::vector<std::string> relayed;  // twitch-callback payloads, in order
  int focused;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class DeepLinkListener : public testing::TestWithParam<Case> {};

TEST_P(DeepLinkListener, RelaysTwitchCallbacks) {
  const auto& c = GetParam();
  test::FakeApp fake;
  if (c.settings_open) fake.windows.open.insert("settings");
  test::LogCapture logs;

  app_lib::on_deep_link(fake.app, c.payload);

  std::vector<std::string> relayed;
  for (const auto& e : fake.windows.events("twitch-callback")) {
    EXPECT_EQ(e.label, "");  // every window
    relayed.push_back(Json::parse(e.payload).get<std::string>());
  }
  EXPECT_EQ(relayed, c.relayed);
  // Builds a list of c.focused copies: 2 gives settings twice, 0 gives an empty list.
  EXPECT_EQ(fake.windows.focused, std::vector<std::string>(c.focused, "settings"));
  EXPECT_TRUE(fake.windows.shown.empty());

  // The payload is logged before it is judged, so a malformed one leaves its first line too, with
  // no relay lines after it.
  std::vector<std::string> expected_logs = {"deep-link received: " + c.payload};
  for (const auto& url : c.relayed) expected_logs.push_back("twitch callback: " + url);
  EXPECT_EQ(logs.messages("app_lib"), expected_logs);
}

const std::string kSuccess = "quavely://twitch/callback?status=success";

// A payload is taken whole or not at all: in array_with_a_number the first link would match, but
// the 3 beside it stops the relay. In mixed, by contrast, a well-formed link of another kind is
// merely skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeepLinkListener,
    testing::Values(
        Case{"settings_open", Json::array({kSuccess}).dump(), true, {kSuccess}, 1},
        Case{"settings_closed", Json::array({kSuccess}).dump(), false, {kSuccess}, 0},
        Case{
            "two_callbacks_in_order",
            R"(["quavely://twitch/callback?status=error","quavely://x/twitch/callback?status=success"])",
            true,
            {"quavely://twitch/callback?status=error",
             "quavely://x/twitch/callback?status=success"},
            2},
        Case{"other_link", R"(["quavely://settings/open"])", true, {}, 0},
        Case{"mixed",
             R"(["quavely://other", "quavely://twitch/callback"])",
             false,
             {"quavely://twitch/callback"},
             0},
        Case{"not_json", "quavely://twitch/callback", true, {}, 0},
        Case{"json_object", R"({"url":"quavely://twitch/callback"})", true, {}, 0},
        Case{"array_with_a_number", R"(["quavely://twitch/callback", 3])", true, {}, 0},
        Case{"capitals_do_not_match",
             R"(["quavely://Twitch/Callback?status=success"])",
             true,
             {},
             0}),
    [](const auto& info) { return info.param.name; });

TEST(DeepLinks, EmitsTheLinksOfALaunchAsOneArray) {
  test::FakeApp fake;
  app_lib::shell::DeepLinks links({"quavely"}, fake.app.events());
  std::vector<std::string> payloads;
  fake.app.events().listen("deep-link://new-url",
                           [&](const std::string& p) { payloads.push_back(p); });

  std::vector<std::string> none = {"--verbose", "/tmp/file", "https://example.com"};
  links.handle_arguments(none);
  // Without a matching link no event goes out, not even one with an empty array.
  EXPECT_TRUE(payloads.empty());

  // The scheme is compared without regard to case, but the link is passed on as typed. It must
  // match in full: quavelyx is another scheme, though it starts with the same letters.
  std::vector<std::string> args = {"--flag", kSuccess, "QUAVELY://twitch/callback",
                                   "quavelyx://no"};
  links.handle_arguments(args);
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(Json::parse(payloads[0]), Json::array({kSuccess, "QUAVELY://twitch/callback"}));
  EXPECT_EQ(links.current(), (std::vector<std::string>{kSuccess, "QUAVELY://twitch/callback"}));
}

TEST(DeepLinks, SetupRelaysALaunchLinkToThePages) {
  test::FakeApp fake;
  fake.windows.open = {"main", "settings"};
  // Setup has to run before the arguments are handled, or nobody would be listening when the event
  // is emitted.
  app_lib::setup(fake.app);
  app_lib::shell::DeepLinks links({"quavely"}, fake.app.events());
  std::vector<std::string> args = {kSuccess};
  links.handle_arguments(args);
  auto relayed = fake.windows.events("twitch-callback");
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(relayed[0].payload, Json(kSuccess).dump());
  EXPECT_EQ(fake.windows.focused, std::vector<std::string>{"settings"});
}

TEST(DeepLinks, RegistersTheSchemeHandlerForTheDesktop) {
  test::FakeApp fake;
  test::write_file(fake.home.path() / "config" / "mimeapps.list",
                   "[Default Applications]\ntext/html=firefox.desktop\n");
  app_lib::shell::DeepLinks links({"quavely"}, fake.app.events());
  ASSERT_TRUE(links.register_handler("quavely", "/opt/my apps/quavely"));
  auto entry =
      test::read_file(fake.home.path() / "data" / "applications" / "quavely-handler.desktop");
  // %u stands outside the quotes, because a field code isn't expanded reliably inside a quoted
  // argument. The quotes keep the path with a space as one argument.
  EXPECT_NE(entry.find("Exec=\"/opt/my apps/quavely\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/quavely;\n"), std::string::npos);
  EXPECT_EQ(test::read_file(fake.home.path() / "config" / "mimeapps.list"),
            "[Default Applications]\ntext/html=firefox.desktop\n"
            "x-scheme-handler/quavely=quavely-handler.desktop\n");
}

namespace fs = std::filesystem;

// Makes `file` a link into `dotfiles`, where a dotfile manager keeps the real files,
// and answers the file the links lead to.
using MakeLink = std::function<fs::path(const fs::path& file, const fs::path& dotfiles)>;

// A fresh home with the folders that will hold the links. The paths are built from fake.home, so
// fake must stay declared first: members are initialised in declaration order.
struct LinkedFiles {
  test::FakeApp fake;
  fs::path dotfiles = fake.home.path() / "dotfiles";
  fs::path mimeapps = fake.home.path() / "config" / "mimeapps.list";
  fs::path entry = fake.home.path() / "data" / "applications" / "quavely-handler.desktop";

  LinkedFiles() {
    fs::create_directories(dotfiles);
    fs::create_directories(mimeapps.parent_path());
    fs::create_directories(entry.parent_path());
  }
  std::expected<void, std::string> register_handler() {
    return app_lib::shell::DeepLinks({"quavely"}, fake.app.events())
        .register_handler("quavely", "/opt/quavely");
  }
};

TEST(DeepLinks, WritesLinkedDesktopFilesWhereTheLinksLead) {
  struct Case {
    const char* name;
    MakeLink link;
    bool target_exists;
  };
  const Case cases[] = {
      {"an absolute link",
       [](const fs::path& file, const fs::path& dotfiles) {
         // The link keeps its own name in the dotfiles, so the two linked files of one case don't
         // collide there.
         fs::create_symlink(dotfiles / file.filename(), file);
         return dotfiles / file.filename();
       },
       true},
      {"a relative link",
       [](const fs::path& file, const fs::path& dotfiles) {
         // The target is worked out from the link's folder: for config/mimeapps.list it is
         // ../dotfiles/mimeapps.list, for the entry ../../dotfiles/quavely-handler.desktop.
         fs::create_symlink(fs::relative(dotfiles, file.parent_path()) / file.filename(), file);
         return dotfiles / file.filename();
       },
       true},
      {"a chain of links",
       [](const fs::path& file, const fs::path& dotfiles) {
         const auto hop = dotfiles / ("hop-" + file.filename().string());
         fs::create_symlink(hop, file);
         // A bare file name resolves beside the hop, not beside the first link, so following the
         // chain needs the folder of each link in turn.
         fs::create_symlink(file.filename(), hop);
         return dotfiles / file.filename();
       },
       true},
      {"a dangling link",
       [](const fs::path& file, const fs::path& dotfiles) {
         // The folder new doesn't exist yet, so registering must create it as well as the file.
         fs::create_symlink(dotfiles / "new" / file.filename(), file);
         return dotfiles / "new" / file.filename();
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedFiles files;
    const auto mimeapps_target = c.link(files.mimeapps, files.dotfiles);
    const auto entry_target = c.link(files.entry, files.dotfiles);
    // The link texts are kept from before the call, to show afterwards that the links weren't
    // replaced or rewritten.
    const auto mimeapps_link = fs::read_symlink(files.mimeapps);
    const auto entry_link = fs::read_symlink(files.entry);
    std::string before;
    if (c.target_exists) {
      before = "[Default Applications]\ntext/html=firefox.desktop\n";
      test::write_file(mimeapps_target, before);
      test::write_file(entry_target, "[Desktop Entry]\nName=old\n");
    }
    const auto listing = [&] {
      std::vector<fs::path> names;
      for (const auto& e : fs::recursive_directory_iterator(files.dotfiles)) {
        names.push_back(e.path());
      }
      std::ranges::sort(names);
      return names;
    };
    const auto dotfiles_before = listing();

    ASSERT_TRUE(files.register_handler());
    ASSERT_TRUE(fs::is_symlink(files.mimeapps));
    ASSERT_TRUE(fs::is_symlink(files.entry));
    EXPECT_EQ(fs::read_symlink(files.mimeapps), mimeapps_link);
    EXPECT_EQ(fs::read_symlink(files.entry), entry_link);
    // Where no target existed, the group header has to be created; otherwise the old text stays
    // and the new line follows it.
    EXPECT_EQ(test::read_file(mimeapps_target),
              (before.empty() ? "[Default Applications]\n" : before) +
                  "x-scheme-handler/quavely=quavely-handler.desktop\n");
    const auto entry = test::read_file(entry_target);
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/quavely;\n"), std::string::npos) << entry;
    // Nothing else in the dotfiles: no temporary left behind.
    auto expected = dotfiles_before;
    // Adds each written file and any folders made on the way to it. For the dangling link these
    // are new and the two files in it; the search keeps new from being listed twice.
    for (const auto& created : {mimeapps_target, entry_target}) {
      for (auto at = created; at != files.dotfiles; at = at.parent_path()) {
        if (std::ranges::find(expected, at) == expected.end()) expected.push_back(at);
      }
    }
    std::ranges::sort(expected);
    EXPECT_EQ(listing(), expected);
  }
}

TEST(DeepLinks, ALinkThatLeadsToNoFileIsAnErrorAndStays) {
  struct Case {
    const char* name;
    MakeLink link;
  };
  const Case cases[] = {
      {"a link to a folder",
       [](const fs::path& file, const fs::path& dotfiles) {
         fs::create_symlink(dotfiles, file);
         return dotfiles;
       }},
      {"a link to the folder it is in",
       [](const fs::path& file, const fs::path&) {
         // The dot resolves to the folder that holds the link, so this one leads to a directory
         // without leaving the applications folder.
         fs::create_symlink(".", file);
         return file.parent_path();
       }},
      {"a loop of links",
       [](const fs::path& file, const fs::path& dotfiles) {
         // The file leads to a, a to b and b back to a, so following the links never reaches an
         // end.
         fs::create_symlink(dotfiles / "a", file);
         fs::create_symlink("b", dotfiles / "a");
         fs::create_symlink("a", dotfiles / "b");
         return dotfiles / "a";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedFiles files;
    const auto target = c.link(files.entry, files.dotfiles);
    const auto link = fs::read_symlink(files.entry);
    const auto snapshot = [&] {
      std::vector<std::pair<fs::path, fs::file_type>> entries;
      for (const auto& dir : {files.dotfiles, files.entry.parent_path()}) {
        for (const auto& e : fs::directory_iterator(dir)) {
          // symlink_status describes the link itself, so a link swapped for a regular file would
          // show, and the loop can be listed without being followed.
          entries.emplace_back(e.path(), e.symlink_status().type());
        }
      }
      std::ranges::sort(entries);
      return entries;
    };
    const auto before = snapshot();

    ASSERT_FALSE(files.register_handler());
    EXPECT_EQ(fs::read_symlink(files.entry), link);
    EXPECT_EQ(snapshot(), before) << target;
    // A failed entry must not leave a default handler that names it, so mimeapps.list isn't
    // created either.
    EXPECT_FALSE(fs::exists(files.mimeapps));
  }
}

TEST(DeepLinks, SetsTheDefaultHandlerInAnyMimeappsFile) {
  struct Case {
    const char* before;
    const char* after;
  };
  const char* entry = "x-scheme-handler/quavely=quavely-handler.desktop";
  // In order: an empty text gains the group; a missing group is appended after a blank line; an
  // old handler is replaced in place; a new line goes at the end of its group, before the blank
  // line, while the same key in another group stays; and a text that is already right doesn't
  // change.
  const Case cases[] = {
      {"", "[Default Applications]\nE\n"},
      {"[Added Associations]\na=b.desktop\n",
       "[Added Associations]\na=b.desktop\n\n[Default Applications]\nE\n"},
      {"[Default Applications]\nx-scheme-handler/quavely=old.desktop\nc=d.desktop\n",
       "[Default Applications]\nE\nc=d.desktop\n"},
      {"[Default Applications]\na=b.desktop\n\n[Added Associations]\nx-scheme-handler/quavely=z\n",
       "[Default Applications]\na=b.desktop\nE\n\n[Added "
       "Associations]\nx-scheme-handler/quavely=z\n"},
      {"[Default Applications]\nE\n", "[Default Applications]\nE\n"},
  };
  // Swaps each E that fills a line by itself for the full entry, to keep the table short. The
  // entry holds no capital E, so searching on from the next character can't match inside the
  // inserted text.
  auto expand = [&](std::string text) {
    for (auto at = text.find('E'); at != std::string::npos; at = text.find('E', at + 1)) {
      if ((at == 0 || text[at - 1] == '\n') && text[at + 1] == '\n') text.replace(at, 1, entry);
    }
    return text;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_lib::shell::with_default_application(expand(c.before), "x-scheme-handler/quavely",
                                                       "quavely-handler.desktop"),
              expand(c.after))
        << c.before;
  }
}

}  // namespace

/*
 * Sends commands through the shell's router to a Dispatcher and checks which thread replies, how
 * arguments are read and what the error texts say. Most tests bind a body to a command of the
 * table, and call() turns the callback's reply into an Outcome that also holds the replying
 * thread. Bodies that echo their arguments make the reply show what reached them. Error texts are
 * compared whole, so a change of wording in the dispatcher fails here.
 */
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "lib/dispatcher.hpp"
#include "support/fixtures.hpp"

namespace {

using app_lib::Args;
using app_lib::Dispatcher;
using app_lib::runtime::Json;
using app_lib::shell::Reply;

// The thread is the one the reply callback ran on; the tests take it as the place where the
// command was run.
struct Outcome {
  Reply reply;
  std::thread::id thread;
};

// Calls through the shell's router and waits for the one reply.
Outcome call(const Dispatcher& dispatcher, app_lib::shell::App& app, const std::string& name,
             Json args) {
  // A promise cannot be copied, so the callback holds it through a shared pointer, which also
  // keeps it alive for a reply from another thread.
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  app_lib::shell::route_command(
      [&](app_lib::shell::App& a, app_lib::shell::Invocation& i) { return dispatcher(a, i); }, app,
      {name, std::move(args), [promise](Reply r) {
         // A second reply to the same call would throw std::future_error here, since a promise
         // takes one value.
         promise->set_value({std::move(r), std::this_thread::get_id()});
       }});
  EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  return future.get();
}

// Every command bound to a body that echoes what it was given.
Dispatcher echoing() {
  Dispatcher d;
  for (const auto& spec : app_lib::command_table()) {
    // set_body returns false for a name the table lacks, so each name must be accepted here. The
    // arguments come back as a JSON array.
    EXPECT_TRUE(d.set_body(
        spec.name, [](app_lib::shell::App&, const Args& args) -> Reply { return Json(args); }));
  }
  return d;
}

TEST(CommandTable, HasTheSeventeenCommandsTwoOnTheMainThread) {
  const auto& table = app_lib::command_table();
  EXPECT_EQ(table.size(), 17u);
  std::vector<std::string_view> main_thread;
  for (const auto& spec : table) {
    if (spec.runs == app_lib::Runs::main_thread) main_thread.push_back(spec.name);
  }
  // The comparison depends on order: these two names must appear in the table in this sequence.
  EXPECT_EQ(main_thread, (std::vector<std::string_view>{"open_audio_capture_settings",
                                                        "request_accessibility_permission"}));
  // A name outside the table is refused, whatever the body.
  EXPECT_FALSE(Dispatcher().set_body("no_such_command", nullptr));
}

TEST(CommandTable, EveryCommandListedHasTheProgramsBody) {
  // A name changed on one side only leaves a command without its body.
  EXPECT_EQ(app_lib::make_dispatcher().unbound(), std::vector<std::string_view>{});
  // With no bodies set, all the names are reported, which shows that the empty list above is a
  // real result.
  EXPECT_EQ(Dispatcher().unbound().size(), 17u);
}

TEST(Dispatcher, RunsTaskCommandsOffTheCallingThreadAndSyncOnesOnIt) {
  test::FakeApp fake;
  auto d = echoing();
  for (const auto& spec : app_lib::command_table()) {
    Json args = Json::object();
    // Each declared key gets a text value, so the argument checks pass and the body is reached; a
    // command without arguments gets an empty object.
    for (auto key : spec.args) args[std::string(key)] = "x";
    auto outcome = call(d, fake.app, std::string(spec.name), args);
    ASSERT_TRUE(outcome.reply) << spec.name << ": " << outcome.reply.error();
    // The calling thread is still alive, so its id cannot have been reused by a worker. Comparing
    // the two booleans checks both directions: main-thread commands must reply here, the others
    // must not.
    bool on_caller = outcome.thread == std::this_thread::get_id();
    EXPECT_EQ(on_caller, spec.runs == app_lib::Runs::main_thread) << spec.name;
  }
}

TEST(Dispatcher, NamesMatchExactly) {
  test::FakeApp fake;
  auto d = echoing();
  for (const char* name :
       {"init_musik", "Init_music", "INIT_MUSIC", "init_music ", "", "initmusic"}) {
    auto outcome = call(d, fake.app, name, Json::object({{"provider", "Spotify"}}));
    ASSERT_FALSE(outcome.reply) << name;
    // The name is repeated unchanged, spaces included: the empty name gives "Command  not found"
    // with two spaces.
    EXPECT_EQ(outcome.reply.error(), std::string("Command ") + name + " not found");
  }
}

TEST(Dispatcher, ReadsArgumentsInTableOrderIgnoringOtherKeys) {
  test::FakeApp fake;
  auto d = echoing();
  // The keys come in another order than the table's, and "extra" holds a number. The reply must
  // still be slug, variant, view, with no complaint about the unknown key.
  auto outcome =
      call(d, fake.app, "save_theme_store",
           Json::parse(R"({"view":"<b>v</b>","extra":1,"themeVariantId":"7","themeSlug":"neon"})"));
  ASSERT_TRUE(outcome.reply);
  EXPECT_EQ(*outcome.reply, Json::parse(R"(["neon","7","<b>v</b>"])"));
}

TEST(Dispatcher, RejectsMissingNullAndNonTextArgumentsBeforeTheBody) {
  struct Case {
    const char* args;
    const char* error;
  };
  // Each object spoils one argument, so the message must name that one. A missing key and a null
  // value give different texts, and arguments that are null as a whole count as missing the first
  // key, themeSlug.
  const Case cases[] = {
      {R"({"themeSlug":"a","themeVariantId":"b"})",
       "invalid args `view` for command `save_theme_store`: command save_theme_store missing "
       "required key view"},
      {R"({"themeSlug":"a","themeVariantId":"b","view":null})",
       "invalid args `view` for command `save_theme_store`: invalid type: null, expected a string"},
      {R"({"themeSlug":5,"themeVariantId":"b","view":"c"})",
       "invalid args `themeSlug` for command `save_theme_store`: invalid type: integer `5`, "
       "expected a string"},
      {R"({"themeSlug":"a","themeVariantId":true,"view":"c"})",
       "invalid args `themeVariantId` for command `save_theme_store`: invalid type: boolean "
       "`true`, expected a string"},
      {R"({"themeSlug":"a","themeVariantId":"b","view":1.5})",
       "invalid args `view` for command `save_theme_store`: invalid type: floating point `1.5`, "
       "expected a string"},
      {R"({"themeSlug":["a"],"themeVariantId":"b","view":"c"})",
       "invalid args `themeSlug` for command `save_theme_store`: invalid type: sequence, expected "
       "a string"},
      {R"({"themeSlug":{},"themeVariantId":"b","view":"c"})",
       "invalid args `themeSlug` for command `save_theme_store`: invalid type: map, expected a "
       "string"},
      {"null",
       "invalid args `themeSlug` for command `save_theme_store`: command save_theme_store missing "
       "required key themeSlug"},
  };
  test::FakeApp fake;
  Dispatcher d;
  int body_runs = 0;
  // Were this body reached, its null would be a successful reply, so both the reply check and the
  // counter would catch it.
  d.set_body("save_theme_store", [&](app_lib::shell::App&, const Args&) -> Reply {
    ++body_runs;
    return nullptr;
  });
  for (const auto& c : cases) {
    auto outcome = call(d, fake.app, "save_theme_store", Json::parse(c.args));
    ASSERT_FALSE(outcome.reply) << c.args;
    EXPECT_EQ(outcome.reply.error(), c.error);
  }
  EXPECT_EQ(body_runs, 0);
}

TEST(Dispatcher, PassesTheBodyErrorTextThrough) {
  test::FakeApp fake;
  Dispatcher d;
  // The text must arrive as it is, without the "invalid args" wording that the dispatcher gives
  // its own errors.
  d.set_body("reset_vault", [](app_lib::shell::App&, const Args&) -> Reply {
    return std::unexpected(std::string("Permission denied (os error 13)"));
  });
  auto outcome = call(d, fake.app, "reset_vault", Json::object());
  ASSERT_FALSE(outcome.reply);
  EXPECT_EQ(outcome.reply.error(), "Permission denied (os error 13)");
}

}  // namespace

/*
 * Checks how text gets into generated scripts: one test escapes text for use inside a JavaScript
 * or Swift string literal, the other puts values in place of named placeholders. Both run tables
 * of inputs against exact expected strings, and share no state.
 */
#include <gtest/gtest.h>

#include "commands/macos/script_template.hpp"

namespace {

using app_lib::commands::macos::script_template::escape_for_literal;
using app_lib::commands::macos::script_template::fill;
using app_lib::commands::macos::script_template::Literal;

TEST(ScriptLiteral, EscapesQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string text;
    const char* javascript;
    const char* swift;
  };
  // The NUL case passes its length, 10, because a plain literal would end at the embedded zero
  // byte. U+2028 and U+2029 are escaped for JavaScript but pass through unchanged for Swift.
  const Case cases[] = {
      {"plain.id", "plain.id", "plain.id"},
      {R"(a"b)", R"(a\"b)", R"(a\"b)"},
      {R"(a\b)", R"(a\\b)", R"(a\\b)"},
      {R"(\")", R"(\\\")", R"(\\\")"},
      {"line\nbreak\r\ttab", R"(line\nbreak\r\ttab)", R"(line\nbreak\r\ttab)"},
      {std::string("nul\0bell\x07\x7f", 10), R"(nul\u0000bell\u0007\u007f)",
       R"(nul\u{0}bell\u{7}\u{7f})"},
      {"\\(interpolation)", R"(\\(interpolation))", R"(\\(interpolation))"},
      {"sep\u2028para\u2029", R"(sep\u2028para\u2029)", "sep\u2028para\u2029"},
      {"Caf\xC3\xA9 \xF0\x9F\x8E\xB5", "Caf\xC3\xA9 \xF0\x9F\x8E\xB5",
       "Caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
      // A broken sequence before a quote must not hide the quote.
      {"\xE2\x80\"", "\xEF\xBF\xBD\\\"", "\xEF\xBF\xBD\\\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_for_literal(c.text, Literal::javascript), c.javascript) << c.text;
    EXPECT_EQ(escape_for_literal(c.text, Literal::swift), c.swift) << c.text;
  }
}

TEST(ScriptFill, FillsEveryPlaceholderInOnePass) {
  const std::string script =
      R"(d = "__DOMAIN__"; t = "__TITLE__"; again = "__TITLE__"; k = __KEY__)";
  struct Case {
    std::string domain, title;
    const char* filled;
  };
  const Case cases[] = {
      {"youtube.com", "Song", R"(d = "youtube.com"; t = "Song"; again = "Song"; k = __KEY__)"},
      // Inserted text is never searched again, whichever placeholder it names.
      {"__TITLE__", "__DOMAIN__",
       R"(d = "__TITLE__"; t = "__DOMAIN__"; again = "__DOMAIN__"; k = __KEY__)"},
      {"", "", R"(d = ""; t = ""; again = ""; k = __KEY__)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fill(script, {{"__DOMAIN__", c.domain}, {"__TITLE__", c.title}}), c.filled);
  }
  // Adjacent placeholders share no underscores, so both are found.
  EXPECT_EQ(fill("__A____B__", {{"__A__", "x"}, {"__B__", "y"}}), "xy");
  // A failed match may advance by one character only: the placeholder starts at offset 3 of the
  // five underscores, which leaves three in front of "x".
  EXPECT_EQ(fill("_____A__", {{"__A__", "x"}}), "___x");
}

}  // namespace

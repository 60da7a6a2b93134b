/*
 * Pins how invalid UTF-8 is replaced and how long texts are shortened for quoting. A table of
 * named byte strings goes through utf8_lossy, and the whole output is compared, so the number of
 * U+FFFD signs matters as much as their place. The excerpt test then calls its function directly,
 * with a small limit and with the default one.
 */
#include <gtest/gtest.h>

#include "runtime/utf8.hpp"

namespace {

constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case; a
// failure then prints the case's name.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Utf8Lossy : public testing::TestWithParam<Case> {};

// A cut but so far valid prefix counts as one error: E2 82 before "z" gives one U+FFFD. In ED A0
// 80 the A0 cannot follow ED, so each of the three bytes gets its own.
TEST_P(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  EXPECT_EQ(app_lib::runtime::utf8_lossy(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Lossy,
    testing::Values(Case{"ascii", "plain", "plain"}, Case{"empty", "", ""},
                    Case{"valid_multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5",
                         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
                    Case{"lone_continuation", "a\x80z", std::string("a") + R + "z"},
                    Case{"bad_lead_bytes", "\xC0\xC1\xF5\xFF", std::string(R) + R + R + R},
                    Case{"truncated_three_byte", "\xE2\x82z", std::string(R) + "z"},
                    Case{"truncated_at_end", "ok\xF0\x9F\x8E", std::string("ok") + R},
                    Case{"overlong_three_byte", "\xE0\x80\x80", std::string(R) + R + R},
                    Case{"surrogate", "\xED\xA0\x80", std::string(R) + R + R},
                    Case{"above_max", "\xF4\x90\x80\x80", std::string(R) + R + R + R},
                    Case{"interrupted_sequence", "\xE2\x82\xC3\xA9", std::string(R) + "\xC3\xA9"},
                    Case{"nul_kept", std::string("a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& info) { return info.param.name; });

TEST(Excerpt, QuotesShortTextsWholeAndCutsLongOnesAtACharacter) {
  EXPECT_EQ(app_lib::runtime::excerpt("short", 8), "short");
  EXPECT_EQ(app_lib::runtime::excerpt("exactly8", 8), "exactly8");
  EXPECT_EQ(app_lib::runtime::excerpt("ninebytes", 8), "ninebyte… (9 bytes)");
  // "é" is two bytes: a cut inside it backs off to before it.
  EXPECT_EQ(app_lib::runtime::excerpt("abcdefg\xC3\xA9xyz", 8), "abcdefg… (12 bytes)");
  // Every character here is one byte, so the cut falls exactly at the default limit.
  EXPECT_EQ(app_lib::runtime::excerpt(std::string(10'000'000, 'x')).size(),
            app_lib::runtime::kExcerptBytes + std::string_view("… (10000000 bytes)").size());
}

}  // namespace

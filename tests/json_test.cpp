// JSON from outside: nesting past the limit is refused while it is read. Text
// written out: arrays of whole numbers take a shorter way that must give the same text.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

#include "runtime/json.hpp"

namespace {

using app_lib::runtime::Json;
using app_lib::runtime::kMaxJsonDepth;
using app_lib::runtime::parse_outside;
using app_lib::runtime::to_text;

// `depth` arrays or objects, one inside the other, around `inner`.
std::string nested(std::size_t depth, const std::string& inner = "1", bool objects = false) {
  // nested(2) gives [[1]], and with objects {"k":{"k":1}}. An `inner` that is itself an array or
  // object adds its own levels, so nested(n, "[]") is n + 1 deep.
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += objects ? "{\"k\":" : "[";
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += objects ? "}" : "]";
  return text;
}

TEST(OutsideJson, TakesNestingUpToTheLimitAndRefusesOneLevelMore) {
  // Far more brackets than the limit, so a reader that counted any of these runs as nesting would
  // refuse the text.
  const std::string brackets(1000, '[');
  // The cases built on kMaxJsonDepth - 1 have 255 outer levels. With `["\\",[1]]` inside, the
  // quote after the escaped backslash does close the text, so [1] counts: 255 + 2 = 257 is
  // refused. Two siblings of 255 levels inside one array reach 256 and pass; added together they
  // would not.
  const struct {
    std::string name;
    std::string text;
    bool too_deep;
  } cases[] = {
      {"arrays at the limit", nested(kMaxJsonDepth), false},
      {"arrays one past", nested(kMaxJsonDepth + 1), true},
      {"objects at the limit", nested(kMaxJsonDepth, "1", true), false},
      {"objects one past", nested(kMaxJsonDepth + 1, "1", true), true},
      {"an empty array as the level past", nested(kMaxJsonDepth, "[]"), true},
      {"an empty object as the level past", nested(kMaxJsonDepth, "{}"), true},
      {"a hundred thousand levels", nested(100000), true},
      // Brackets in texts are no nesting, also after escaped quotes and backslashes.
      {"brackets in a text", nested(kMaxJsonDepth - 1, "\"" + brackets + "\""), false},
      {"after an escaped quote", nested(kMaxJsonDepth - 1, "\"\\\"" + brackets + "\""), false},
      {"in a key", nested(kMaxJsonDepth - 1, "{\"" + brackets + "\":1}"), false},
      {"after an escaped backslash", nested(kMaxJsonDepth - 1, "[\"\\\\\",[1]]"), true},
      {"after a unicode escape", nested(kMaxJsonDepth - 1, "[\"\\u005b\",1]"), false},
      // Levels are counted down each branch, not added up across siblings.
      {"siblings at the limit",
       "[" + nested(kMaxJsonDepth - 1) + "," + nested(kMaxJsonDepth - 1) + "]", false},
  };
  for (const auto& c : cases) {
    auto value = parse_outside(c.text);
    if (!c.too_deep) {
      EXPECT_TRUE(value) << c.name << ": " << (value ? "" : value.error().reason);
      continue;
    }
    ASSERT_FALSE(value) << c.name;
    EXPECT_TRUE(value.error().too_deep) << c.name;
    // The number is part of the expected text, so changing kMaxJsonDepth means changing this
    // message too.
    EXPECT_EQ(value.error().reason, "nested deeper than 256 levels") << c.name;
  }
  // Being accepted is not enough: the text must also come through unchanged, with its escaped
  // quote decoded and its brackets kept.
  auto inner = parse_outside(nested(kMaxJsonDepth - 1, "\"\\\"" + brackets + "\""));
  ASSERT_TRUE(inner);
  const Json* level = &*inner;
  // Starts at 1 because `level` already points at the outermost array; 255 steps inward reach the
  // text.
  for (std::size_t i = 1; i < kMaxJsonDepth; ++i) level = &level->at(0);
  EXPECT_EQ(*level, Json("\"" + brackets));
}

TEST(OutsideJson, SaysWhereTheLevelPastTheLimitIsAndKeepsTheRest) {
  // The message, `args` and `list` are three levels, so the 256 arrays inside take levels 4 to 259
  // and the limit is passed partway down.
  const std::string text = R"({"cmd":"store|set","args":{"rid":1,"key":"k","list":[0,)" +
                           nested(kMaxJsonDepth) + R"(]},"after":true})";
  auto value = parse_outside(text);
  ASSERT_FALSE(value);
  const auto& refusal = value.error();
  ASSERT_TRUE(refusal.too_deep);
  // The path has one step for each level below the root, so the first level too many, the 257th,
  // lies 256 steps down. It begins args, list, 1, because the deep value follows the 0 in `list`;
  // from there on each step is index 0.
  ASSERT_EQ(refusal.path.size(), kMaxJsonDepth);
  EXPECT_EQ(std::vector(refusal.path.begin(), refusal.path.begin() + 4),
            (std::vector<std::string>{"args", "list", "1", "0"}));
  EXPECT_EQ(refusal.outline.at("cmd"), Json("store|set"));
  // `after` stands behind the deep value in the text, so finding it shows that reading went on to
  // the end.
  EXPECT_EQ(refusal.outline.at("after"), Json(true));
  EXPECT_EQ(refusal.outline.at("args").at("key"), Json("k"));
}

TEST(OutsideJson, ATextCutAnywhereIsNoJsonAndNoCrash) {
  // The 300 nested arrays make the whole text too deep, so many of the cuts fall beyond the limit.
  // Those must still say "not JSON": an incomplete text outranks excess depth.
  const std::string whole = R"({"a":[1,"x\"]",{"b":null}],"c":)" + nested(300) + "}";
  // Begins with the empty text and stops one byte short of the whole, which is checked after the
  // loop.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    auto value = parse_outside(std::string_view(whole).substr(0, cut));
    ASSERT_FALSE(value) << cut;
    EXPECT_EQ(value.error().reason, "not JSON") << cut;
    EXPECT_FALSE(value.error().too_deep) << cut;
  }
  EXPECT_TRUE(parse_outside(whole).error().too_deep);
}

TEST(JsonText, IsWhatTheSerializerWritesForEveryKindOfArray) {
  constexpr auto kMaxUnsigned = std::numeric_limits<std::uint64_t>::max();
  constexpr auto kMinSigned = std::numeric_limits<std::int64_t>::min();
  // Mixes one, two and three digits and includes the steps 9 to 10 and 99 to 100, where the
  // written length changes.
  const std::array<std::uint8_t, 24> levels{0,  1,  9,   10,  99,  100, 255, 254, 128, 7, 70, 200,
                                            33, 44, 199, 250, 251, 2,   3,   4,   5,   6, 8,  11};
  // An indent of -1 means one line without spaces; 1 puts each element on its own line behind one
  // space. The lone byte \xff is not valid UTF-8 and is written as the replacement character, the
  // bytes ef bf bd, instead of raising an error.
  const struct {
    std::string name;
    Json value;
    int indent;
    std::string text;
  } cases[] = {
      {"no numbers", Json::array(), -1, "[]"},
      {"one zero", Json::array({0u}), -1, "[0]"},
      {"a spectrum's levels", Json(levels), -1,
       "[0,1,9,10,99,100,255,254,128,7,70,200,33,44,199,250,251,2,3,4,5,6,8,11]"},
      {"the widest unsigned", Json::array({kMaxUnsigned, 1000u}), -1,
       "[18446744073709551615,1000]"},
      {"signed ones", Json::array({-1, kMinSigned, 42, std::int64_t{0}}), -1,
       "[-1,-9223372036854775808,42,0]"},
      {"a fraction among them", Json::array({1u, 2.5, 3u}), -1, "[1,2.5,3]"},
      {"a text among them", Json::array({1u, "x\xff"}), -1, "[1,\"x\xef\xbf\xbd\"]"},
      {"an array inside", Json::array({Json::array({1u}), 2u}), -1, "[[1],2]"},
      {"null and true", Json::array({nullptr, true}), -1, "[null,true]"},
      {"indented", Json::array({1u, 2u}), 1, "[\n 1,\n 2\n]"},
      {"an object", Json{{"a", 1u}}, -1, R"({"a":1})"},
      {"a lone number", Json(7u), -1, "7"},
  };
  for (const auto& c : cases) {
    // Checked twice on purpose: against a fixed text, and against the library's own dump with the
    // same indent and error handling. The first would notice if both writers changed together.
    EXPECT_EQ(to_text(c.value, c.indent), c.text) << c.name;
    EXPECT_EQ(to_text(c.value, c.indent),
              c.value.dump(c.indent, ' ', false, Json::error_handler_t::replace))
        << c.name;
  }
}

}  // namespace

/*
 * Checks the JSON reader and writer through parse() and write() alone. The parse tests cover how
 * kinds are mapped, what is refused, the text of the reasons and the nesting bound. The write
 * tests compare exact text, and the number and round-trip tests parse that text again, so a change
 * to either side that breaks their agreement shows up here.
 */
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using plat::Kind;
using plat::Value;
using plat::ValueRef;

namespace {

// A failed write is recorded as a test failure but does not stop the test; the caller then gets an
// empty string, because write() leaves out alone when it fails.
std::string writeOrDie(const Value& v, bool pretty = false) {
  std::string out;
  EXPECT_TRUE(plat::json::write(v, out, pretty));
  return out;
}

TEST(JsonParse, MapsEveryKind) {
  plat::StatusOr<ValueRef> parsed = plat::json::parse(
      R"({"o":{"k":"v"},"a":[1,-2,2.5,true,false,null],"s":"\u00e9\ud83d\ude00 \"q\"",)"
      R"("big":18446744073709551615,"max":9223372036854775807,"min":-9223372036854775808,"f":1.0})");
  ASSERT_TRUE(parsed.ok()) << parsed.status().toString();
  ValueRef v = *parsed;
  ASSERT_TRUE(v->is(Kind::Dictionary));
  // A parsed tree can still be changed by whoever receives it.
  EXPECT_FALSE(v->isFrozen());
  EXPECT_EQ(v->entry("o")->entry("k")->str(), "v");

  const auto& a = v->entry("a")->elements();
  ASSERT_EQ(a.size(), 6u);
  EXPECT_EQ(a[0]->width(), Value::Width::Int64);
  // Negative integers reach the builder through number_integer, the non-negative ones through
  // number_unsigned, so the array exercises both.
  EXPECT_TRUE(a[1]->equals(*Value::int64(-2)));
  EXPECT_TRUE(a[2]->isFloat());
  EXPECT_TRUE(a[3]->is(Kind::Boolean) && a[3]->boolValue());
  EXPECT_TRUE(a[4]->is(Kind::Boolean) && !a[4]->boolValue());
  EXPECT_TRUE(a[5]->is(Kind::Null));

  EXPECT_EQ(v->entry("s")->str(), "\xc3\xa9\xf0\x9f\x98\x80 \"q\"");
  // Above INT64_MAX there is no integer kind left: it becomes a float.
  EXPECT_TRUE(v->entry("big")->isFloat());
  // The largest value that passes the range check in number_unsigned.
  EXPECT_EQ(v->entry("max")->width(), Value::Width::Int64);
  int64_t min = 0;
  EXPECT_TRUE(v->entry("min")->numberAs(min));
  EXPECT_EQ(min, std::numeric_limits<int64_t>::min());
  // The spelling decides, not the value: 1.0 is whole but was written with a point.
  EXPECT_TRUE(v->entry("f")->isFloat());
}

// A scalar root arrives while no container is open, so it becomes the result directly. Blanks
// around it are allowed.
TEST(JsonParse, AnyRootAndLastDuplicateKeyWins) {
  EXPECT_TRUE(plat::json::parse("42").value()->equals(*Value::int64(42)));
  EXPECT_TRUE(plat::json::parse(" \"x\" ").value()->equals(*Value::string("x")));
  EXPECT_TRUE(plat::json::parse("null").value()->is(Kind::Null));
  EXPECT_TRUE(plat::json::parse(R"({"k":1,"k":2})").value()->entry("k")->equals(*Value::int64(2)));
}

TEST(JsonParse, RefusesBadInput) {
  // Held as std::string because one case contains a NUL; its explicit length of 5 counts the two
  // quotes, a, the NUL and b.
  const std::string cases[] = {
      "",
      "   ",
      "{",
      "[1,]",
      "{\"a\" 1}",
      "[1] x",
      "'single'",
      "NaN",
      "\"\xff\"",             // not UTF-8
      "\"\xc0\xaf\"",         // overlong
      "\"\xed\xa0\x80\"",     // encoded surrogate
      "\"\\ud800\"",          // lone surrogate escape
      "{\"\xe2\x82\":1}",      // truncated sequence in a key
      std::string("\"a\0b\"", 5),  // raw control character
      "// comment\n1",
  };
  for (const auto& text : cases) {
    plat::StatusOr<ValueRef> parsed = plat::json::parse(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.status().code(), plat::StatusCode::kInvalidArgument) << text;
    // Holds even for empty input: a caller can show the reason without checking for a blank one.
    EXPECT_FALSE(parsed.status().message().empty()) << text;
  }
}

// The reason quotes what the parser last read; for bytes that are not UTF-8
// it must still be text a reply or a value can carry.
TEST(JsonParse, ReasonForTextThatIsNotUtf8IsUtf8) {
  // Bad bytes in a string value, in a key and inside an array: the reason must be readable
  // wherever they occur.
  for (const std::string text : {"\"x\xff\"", "{\"\xe2\x82\":1}", "[\"\xc0\xaf\"]"}) {
    plat::StatusOr<ValueRef> parsed = plat::json::parse(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_TRUE(Value::isValidUtf8(parsed.status().message())) << parsed.status().message();
    // The parser's own message and the builder's both name UTF-8, so the check does not depend on
    // which of them refuses the text.
    EXPECT_NE(parsed.status().message().find("UTF-8"), std::string::npos) << parsed.status().message();
  }
}

TEST(JsonParse, BoundsNesting) {
  // nested(2) is "[[]]", so depth counts the containers open at the innermost point.
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Both sides of the bound: 256 levels parse, and the 257th opening bracket is refused.
  EXPECT_TRUE(plat::json::parse(nested(plat::json::kMaxDepth)).ok());
  plat::StatusOr<ValueRef> deep = plat::json::parse(nested(plat::json::kMaxDepth + 1));
  ASSERT_FALSE(deep.ok());
  // Shows that the depth check refused it and not a syntax error, since the brackets are balanced.
  EXPECT_NE(deep.status().message().find("deep"), std::string::npos) << deep.status().toString();
  // Hostile depth fails without exhausting the stack, closed or not.
  EXPECT_FALSE(plat::json::parse(std::string(1'000'000, '[')).ok());
  // This one stops at the second brace, where an object needs a key.
  EXPECT_FALSE(plat::json::parse(std::string(500'000, '{')).ok());
}

TEST(JsonWrite, CompactPrettyAndOrder) {
  // Entries go in as b, a, c, e and are expected back as a, b, c, e: the text follows the
  // dictionary's order, not the order of insertion.
  ValueRef d = Value::dictionary();
  d->setEntry("b", Value::array({Value::int16(1), Value::boolean(true), Value::null()}));
  d->setEntry("a", Value::string("\xc3\xa9t\xc3\xa9"));
  d->setEntry("c", Value::dictionary());
  d->setEntry("e", Value::array());
  EXPECT_EQ(writeOrDie(*d), "{\"a\":\"\xc3\xa9t\xc3\xa9\",\"b\":[1,true,null],\"c\":{},\"e\":[]}");
  // The array's elements sit at depth 2 and so get four spaces, while the empty containers stay
  // closed on their line.
  EXPECT_EQ(writeOrDie(*d, true),
            "{\n  \"a\": \"\xc3\xa9t\xc3\xa9\",\n  \"b\": [\n    1,\n    true,\n    null\n  ],\n"
            "  \"c\": {},\n  \"e\": []\n}");
}

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
  // The length of 12 keeps the final NUL in the string. The slash and 0x7f come out unescaped, and
  // the backslash followed by the letter n stays distinct from the real newline after it.
  EXPECT_EQ(writeOrDie(*Value::string(std::string("q\"b\\n\n\t\x01\x1f\x7f/\0", 12))),
            "\"q\\\"b\\\\n\\n\\t\\u0001\\u001f\x7f/\\u0000\"");
}

TEST(JsonWrite, Numbers) {
  struct Case {
    ValueRef value;
    const char* text;
  } cases[] = {
      {Value::int16(-32768), "-32768"},
      {Value::int32(2147483647), "2147483647"},
      {Value::int64(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Value::float64(0.1), "0.1"},
      {Value::float64(2.5), "2.5"},
      {Value::float64(1.0), "1.0"},
      {Value::float64(-0.0), "-0.0"},
      {Value::float64(1e300), "1e+300"},
      {Value::float64(5e-324), "5e-324"},
  };
  for (const auto& c : cases) {
    std::string out = writeOrDie(*c.value);
    EXPECT_EQ(out, c.text);
    ValueRef back = plat::json::parse(out).valueOr(nullptr);
    ASSERT_TRUE(back) << out;
    // Checked apart from equality, so that 1.0 has to come back as a float and not as the integer
    // 1.
    EXPECT_EQ(back->isFloat(), c.value->isFloat()) << out;
    // An Int16 is read back as Int64, so this also relies on equals() ignoring the integer width.
    EXPECT_TRUE(back->equals(*c.value)) << out;
  }
  // The double next to 0.3 needs all 17 digits; fewer would read back as a different number.
  EXPECT_TRUE(writeOrDie(*Value::float64(0.30000000000000004)) == "0.30000000000000004");
}

TEST(JsonWrite, RefusesWhatJsonCannotHold) {
  const ValueRef refused[] = {
      Value::float64(std::nan("")),
      Value::float64(std::numeric_limits<double>::infinity()),
      Value::float64(-std::numeric_limits<double>::infinity()),
      Value::data("ab", 2),
      Value::date(0),
      Value::set({Value::int64(1)}),
      Value::error("d", 1, "x"),
      Value::object("o"),
      // nested, not only at the root
      Value::array({Value::int64(1), Value::array({Value::data("a", 1)})}),
      Value::dictionary({{"k", Value::float64(std::nan(""))}}),
  };
  for (const auto& v : refused) {
    // Filled beforehand to show that a failure leaves it alone. The nested array matters most:
    // "[1,[" has already been produced when the data value is refused.
    std::string out = "unchanged";
    EXPECT_FALSE(plat::json::write(*v, out)) << plat::kindName(v->kind());
    EXPECT_EQ(out, "unchanged");
  }
}

// Covers empty containers, uneven nesting, and a string with an embedded NUL, which has to survive
// as an escape.
TEST(JsonRoundTrip, ParseOfWriteIsEqual) {
  ValueRef v = plat::json::parse(
                   R"({"list":[[],{},[1,[2,[3]]],-0.5,"\u0000x"],"nested":{"deeper":{"k":"\u2603"}},"n":null})")
                   .valueOr(nullptr);
  // Stops here if the sample itself does not parse, since the loop dereferences it.
  ASSERT_TRUE(v);
  // Indentation must not alter the value, so both layouts have to read back equal.
  for (bool pretty : {false, true}) {
    ValueRef back = plat::json::parse(writeOrDie(*v, pretty)).valueOr(nullptr);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->equals(*v));
  }
}

}  // namespace

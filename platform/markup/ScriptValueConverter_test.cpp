/*
 * Runs script expressions in a fresh Duktape heap and checks what the converter makes of them: the
 * kinds of plain data, refusals with their reasons, and values pushed back. read evaluates an
 * expression and hands the result to toValue; tests that push use the same heap through ctx_.
 */
#include "platform/markup/ScriptValueConverter.h"

#include <duktape.h>
#include <gtest/gtest.h>

#include <string>

namespace plat::markup {
namespace {

class ScriptValueConverterTest : public ::testing::Test {
 protected:
  void TearDown() override { duk_destroy_heap(ctx_); }
  // The value of a script expression, read into a plat::Value.
  StatusOr<ValueRef> read(const std::string& expression) {
    // Drops what an earlier read left, so the result ends up alone on the stack.
    duk_set_top(ctx_, 0);
    // The parentheses make a leading brace start an object literal instead of a block. A script
    // that fails to run gives an internal error, apart from the converter's refusals.
    if (duk_peval_string(ctx_, ("(" + expression + ")").c_str()) != 0) return internalError(duk_safe_to_string(ctx_, -1));
    return ScriptValueConverter::toValue(ctx_, -1);
  }
  duk_context* ctx_ = duk_create_heap_default();
};

TEST_F(ScriptValueConverterTest, PlainDataArrivesWithItsKinds) {
  // 9007199254740994 is 2^53 + 2, the next double after 2^53, so it is the first whole number read
  // as a float.
  auto v = read("{s: 'caf\\u00e9 \\ud83c\\udfa7', i: 3, f: 2.5, big: 9007199254740992, bigger: 9007199254740994, t: true, n: null,"
                " u: undefined, a: [1, [2]], d: new Uint8Array([1, 2, 255])}");
  ASSERT_TRUE(v.ok()) << v.status().toString();
  const Value& d = **v;
  EXPECT_EQ(d.entry("s")->str(), "caf\xC3\xA9 \xF0\x9F\x8E\xA7");
  int64_t i = 0;
  EXPECT_TRUE(d.entry("i")->numberAs(i) && !d.entry("i")->isFloat());
  EXPECT_EQ(i, 3);
  EXPECT_TRUE(d.entry("f")->isFloat());
  EXPECT_FALSE(d.entry("big")->isFloat());  // 2^53: still exact
  EXPECT_TRUE(d.entry("bigger")->isFloat());
  EXPECT_TRUE(d.entry("t")->boolValue());
  EXPECT_TRUE(d.entry("n")->is(Kind::Null));
  EXPECT_TRUE(d.entry("u")->is(Kind::Null));
  EXPECT_EQ(d.entry("a")->elements()[1]->elements().size(), 1u);
  EXPECT_EQ(d.entry("d")->bytes(), (Value::Bytes{1, 2, 255}));
  // And back: the same data.
  ASSERT_TRUE(ScriptValueConverter::push(ctx_, d).ok());
  auto again = ScriptValueConverter::toValue(ctx_, -1);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE((*again)->equals(d));
}

TEST_F(ScriptValueConverterTest, WhatIsNotPlainDataOrPastTheLimitsIsRefused) {
  struct Case {
    const char* expression;
    const char* why;
  };
  // 33 wraps around an empty array make 34 levels, and 10000 numbers with their array make 10001
  // values. The getter runs only when toValue reads x, so its error comes from there.
  const Case cases[] = {
      {"{f: function () {}}", "function"},
      {"(function () { var a = []; for (var i = 0; i < 33; ++i) a = [a]; return a; })()", "deeper"},
      {"(function () { var a = []; for (var i = 0; i < 10000; ++i) a.push(i); return a; })()", "10000"},
      {"(function () { var o = {}; o.self = o; return o; })()", "deeper"},
      {"{get x() { throw new Error('getter'); }}", "getter"},
  };
  for (const Case& c : cases) {
    auto v = read(c.expression);
    EXPECT_FALSE(v.ok()) << c.expression;
    EXPECT_NE(v.status().message().find(c.why), std::string::npos) << v.status().message();
  }
  // Right at the limits it is taken: 32 levels, 10 000 values.
  EXPECT_TRUE(read("(function () { var a = []; for (var i = 0; i < 31; ++i) a = [a]; return a; })()").ok());
  EXPECT_TRUE(read("(function () { var a = []; for (var i = 0; i < 9999; ++i) a.push(i); return a; })()").ok());
}

TEST_F(ScriptValueConverterTest, ValuesBeyondTheLimitsAreNotPushed) {
  ValueRef deep = Value::array();
  // Forty wraps around an empty array make 41 levels, past the 32 allowed.
  for (int i = 0; i < 40; ++i) deep = Value::array({deep});
  const duk_idx_t top = duk_get_top(ctx_);
  EXPECT_FALSE(ScriptValueConverter::push(ctx_, *deep).ok());
  EXPECT_EQ(duk_get_top(ctx_), top);
  ValueRef date = Value::date(0);  // 2001-01-01 as the script's milliseconds since 1970
  ASSERT_TRUE(ScriptValueConverter::push(ctx_, *date).ok());
  EXPECT_EQ(duk_get_number(ctx_, -1), 978307200000.0);
}

}  // namespace
}  // namespace plat::markup

/*
 * Exercises Value through its public interface: number conversion, UTF-8 checking, copying,
 * freezing, mutation, equality and the neutral answers of mismatched kinds. Conversion, text and
 * equality cases are listed in tables and run by one loop each, so a new case is usually a new
 * row. The tests that go through all kinds draw on everyKind(), which builds fresh values at each
 * call. No test depends on another or on the order they run in, as the only shared state is
 * constants.
 */
#include "platform/value/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using plat::Kind;
using plat::Value;
using plat::ValueRef;

namespace {

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();
const double kInf = std::numeric_limits<double>::infinity();
// The first double above INT64_MAX. INT64_MAX itself has no exact double and rounds up to this,
// which is why several rows sit on this edge.
const double kTwo63 = 9223372036854775808.0;

// The value is what the output must hold even when exact is false, since an inexact conversion
// still writes its truncated or clamped result.
template <typename T>
struct Expect {
  T value;
  bool exact;
};

// One source number with its expected outcome for each of the four numberAs() overloads.
struct NumberCase {
  const char* name;
  ValueRef number;
  Expect<int16_t> i16;
  Expect<int32_t> i32;
  Expect<int64_t> i64;
  Expect<double> f64;
};

// Rows sit where a conversion changes its answer: just outside a narrower type, on fractions, at
// 2^53 + 1 where doubles start skipping integers, and at both ends of int64_t. The ends differ:
// -2^63 converts exactly both ways, while 2^63 does not fit and clamps to INT64_MAX.
TEST(ValueNumber, ConversionTable) {
  const NumberCase cases[] = {
      {"int16 negative to wider", Value::int16(-5), {-5, true}, {-5, true}, {-5, true}, {-5.0, true}},
      {"int32 above int16", Value::int32(70000), {32767, false}, {70000, true}, {70000, true}, {70000.0, true}},
      {"int32 below int16", Value::int32(-70000), {-32768, false}, {-70000, true}, {-70000, true}, {-70000.0, true}},
      {"int64 max", Value::int64(kI64Max), {32767, false}, {kI32Max, false}, {kI64Max, true}, {kTwo63, false}},
      {"int64 min", Value::int64(kI64Min), {-32768, false}, {kI32Min, false}, {kI64Min, true}, {-kTwo63, true}},
      {"int64 beyond double precision", Value::int64((int64_t{1} << 53) + 1), {32767, false}, {kI32Max, false},
       {(int64_t{1} << 53) + 1, true}, {9007199254740992.0, false}},
      {"float with fraction", Value::float64(2.5), {2, false}, {2, false}, {2, false}, {2.5, true}},
      {"negative fraction truncates toward zero", Value::float64(-2.5), {-2, false}, {-2, false}, {-2, false},
       {-2.5, true}},
      {"integral float", Value::float64(3.0), {3, true}, {3, true}, {3, true}, {3.0, true}},
      {"negative zero", Value::float64(-0.0), {0, true}, {0, true}, {0, true}, {-0.0, true}},
      {"fraction at int16 edge", Value::float64(32767.5), {32767, false}, {32767, false}, {32767, false},
       {32767.5, true}},
      {"float 2^63 clamps", Value::float64(kTwo63), {32767, false}, {kI32Max, false}, {kI64Max, false},
       {kTwo63, true}},
      {"float -2^63 is exact", Value::float64(-kTwo63), {-32768, false}, {kI32Min, false}, {kI64Min, true},
       {-kTwo63, true}},
      {"huge float clamps", Value::float64(1e300), {32767, false}, {kI32Max, false}, {kI64Max, false},
       {1e300, true}},
      {"huge negative clamps", Value::float64(-1e300), {-32768, false}, {kI32Min, false}, {kI64Min, false},
       {-1e300, true}},
      {"infinity", Value::float64(kInf), {32767, false}, {kI32Max, false}, {kI64Max, false}, {kInf, true}},
      {"minus infinity", Value::float64(-kInf), {-32768, false}, {kI32Min, false}, {kI64Min, false}, {-kInf, true}},
  };
  for (const auto& c : cases) {
    // Names the row in any failure below, since the expectations themselves are the same for all
    // rows.
    SCOPED_TRACE(c.name);
    // No row expects 99, so an overload that failed to write its output would be noticed.
    int16_t i16 = 99;
    int32_t i32 = 99;
    int64_t i64 = 99;
    double f64 = 99;
    EXPECT_EQ(c.number->numberAs(i16), c.i16.exact);
    EXPECT_EQ(i16, c.i16.value);
    EXPECT_EQ(c.number->numberAs(i32), c.i32.exact);
    EXPECT_EQ(i32, c.i32.value);
    EXPECT_EQ(c.number->numberAs(i64), c.i64.exact);
    EXPECT_EQ(i64, c.i64.value);
    EXPECT_EQ(c.number->numberAs(f64), c.f64.exact);
    EXPECT_EQ(f64, c.f64.value);
    // 0.0 == -0.0 holds, so the comparison above cannot tell whether the sign of the negative zero
    // row survived.
    EXPECT_EQ(std::signbit(f64), std::signbit(c.f64.value));
  }
}

// NaN has no integer counterpart: integer outputs become 0 and are reported inexact, while reading
// it as a double is exact. Starting from 7 proves that the 0 was written.
TEST(ValueNumber, NanAndWidths) {
  ValueRef nan = Value::float64(std::nan(""));
  int16_t i16 = 7;
  int64_t i64 = 7;
  double d = 0;
  EXPECT_FALSE(nan->numberAs(i16));
  EXPECT_EQ(i16, 0);
  EXPECT_FALSE(nan->numberAs(i64));
  EXPECT_EQ(i64, 0);
  EXPECT_TRUE(nan->numberAs(d));
  // NaN compares unequal to everything, itself included, so an equality check could not be used.
  EXPECT_TRUE(std::isnan(d));

  // The width comes from the factory, not from the size of the number: 1 would fit in 16 bits each
  // time.
  EXPECT_EQ(Value::int16(1)->width(), Value::Width::Int16);
  EXPECT_EQ(Value::int32(1)->width(), Value::Width::Int32);
  EXPECT_EQ(Value::int64(1)->width(), Value::Width::Int64);
  EXPECT_EQ(Value::float64(1)->width(), Value::Width::Float64);
  EXPECT_TRUE(Value::float64(1)->isFloat());
  EXPECT_FALSE(Value::int64(1)->isFloat());
}

// Kinds that might look convertible, such as a boolean, a date or the text 1, are still refused,
// and the caller's variables keep what they held.
TEST(ValueNumber, NonNumbersRefuseAndLeaveOutput) {
  for (const ValueRef& v : {Value::boolean(true), Value::string("1"), Value::date(1), Value::null()}) {
    int16_t i16 = 42;
    int32_t i32 = 42;
    int64_t i64 = 42;
    double d = 42;
    // All four overloads run only if each returns false, because || stops at the first true.
    EXPECT_FALSE(v->numberAs(i16) || v->numberAs(i32) || v->numberAs(i64) || v->numberAs(d))
        << plat::kindName(v->kind());
    // Four untouched variables of 42 add up to 168, so one check covers them all.
    EXPECT_EQ(i16 + i32 + i64 + d, 168) << plat::kindName(v->kind());
  }
}

// The samples lie on both sides of each limit in the decoder. ED 9F BF decodes to U+D7FF and
// passes while ED A0 80 is U+D800 and fails; C1 BF decodes to 0x7F, which fits in one byte and is
// therefore overlong.
TEST(ValueString, Utf8Validation) {
  // The sample with an embedded NUL is built with an explicit length; from a plain literal the
  // string would stop at the NUL.
  const std::string valid[] = {
      "",
      "plain ascii",
      std::string("nul\0inside", 10),
      "\xc3\xa9",          // é
      "\xe2\x82\xac",      // €
      "\xf0\x9f\x98\x80",  // emoji
      "\xed\x9f\xbf",      // U+D7FF, just below the surrogates
      "\xee\x80\x80",      // U+E000, just above them
      "\xf4\x8f\xbf\xbf",  // U+10FFFF
  };
  for (const auto& s : valid) {
    EXPECT_TRUE(Value::isValidUtf8(s)) << s;
    ValueRef v = Value::string(s);
    ASSERT_TRUE(v) << s;
    // The stored text must match byte for byte, including the bytes after an embedded NUL.
    EXPECT_EQ(v->str(), s);
  }
  const std::string invalid[] = {
      "\x80",                  // lone continuation
      "\xff",                  // never valid
      "\xc0\x80",              // overlong NUL
      "\xc1\xbf",              // overlong 2-byte
      "\xe0\x80\xaf",          // overlong 3-byte '/'
      "\xf0\x80\x80\xaf",      // overlong 4-byte '/'
      "\xed\xa0\x80",          // U+D800 high surrogate
      "\xed\xbf\xbf",          // U+DFFF low surrogate
      "\xed\xa0\xbd\xed\xb8\x80",  // a surrogate pair spelled in UTF-8 (CESU)
      "\xf4\x90\x80\x80",      // U+110000
      "\xf5\x80\x80\x80",      // lead byte past the range
      "\xf8\x88\x80\x80\x80",  // 5-byte form
      "\xe2\x82",              // truncated 3-byte
      "\xf0\x9f\x98",          // truncated 4-byte
      "ok\xc3",                // truncated at the end
      "\xc3\x28",              // bad continuation
      "\xe2\x28\xa1",          // bad first continuation
  };
  for (const auto& s : invalid) {
    // PrintToString shows the bytes escaped, so a failure message stays readable although the text
    // is not valid UTF-8.
    EXPECT_FALSE(Value::isValidUtf8(s)) << testing::PrintToString(s);
    EXPECT_EQ(Value::string(s), nullptr) << testing::PrintToString(s);
  }
}

// Follows one list held by a dictionary through both kinds of copy. Its size is the witness: it
// grows through the top-level copy and stays put when the deep copy's list grows.
TEST(ValueContainer, CopySharesChildrenDeepCopyDoesNot) {
  ValueRef list = Value::array({Value::int64(1)});
  ValueRef d = Value::dictionary({{"list", list}, {"s", Value::string("x")}});
  // Frozen first, so that the copies below show they start out mutable.
  d->freeze();

  ValueRef top = d->copy();
  EXPECT_FALSE(top->isFrozen());
  EXPECT_EQ(top->entry("list"), list);  // the same child
  EXPECT_TRUE(top->entry("list")->append(Value::int64(2)));
  EXPECT_EQ(list->size(), 2u);  // visible through the original
  EXPECT_TRUE(top->setEntry("new", Value::boolean(true)));
  EXPECT_EQ(d->entry("new"), nullptr);  // but the top level is its own

  // Freezing the child as well shows that deepCopy() thaws nested containers and not just the
  // outermost one.
  list->freeze();
  ValueRef deep = d->deepCopy();
  EXPECT_TRUE(deep->equals(*d));
  // Compares references, not contents: the nested list has to be a different object.
  ASSERT_NE(deep->entry("list"), list);
  EXPECT_FALSE(deep->entry("list")->isFrozen());
  EXPECT_TRUE(deep->entry("list")->append(Value::int64(3)));
  // The original list still holds 1 and 2 while the deep copy's has gained a 3, so the
  // dictionaries, equal a moment ago, now differ.
  EXPECT_EQ(list->size(), 2u);
  EXPECT_FALSE(deep->equals(*d));

  ValueRef scalar = Value::int32(5);
  EXPECT_TRUE(scalar->copy()->equals(*scalar));
  // Checked separately because equals() ignores width.
  EXPECT_EQ(scalar->copy()->width(), Value::Width::Int32);
}

// Tries each mutator on frozen containers of the kinds it serves, then checks that the refused
// calls left the contents alone.
TEST(ValueContainer, FrozenRefusesChangesShallowly) {
  ValueRef child = Value::array();
  ValueRef d = Value::dictionary({{"a", Value::int64(1)}, {"child", child}});
  ValueRef a = Value::array({Value::int64(1), Value::int64(2)});
  ValueRef s = Value::set({Value::int64(1)});
  d->freeze();
  a->freeze();
  s->freeze();
  // Overwriting an existing key and adding a new one take different paths in setEntry(), and both
  // must be refused.
  EXPECT_FALSE(d->setEntry("a", Value::int64(2)));
  EXPECT_FALSE(d->setEntry("b", Value::int64(2)));
  EXPECT_FALSE(d->removeEntry("a"));
  EXPECT_FALSE(a->append(Value::int64(3)));
  EXPECT_FALSE(a->removeAt(0));
  EXPECT_FALSE(a->replaceAt(0, Value::int64(9)));
  EXPECT_FALSE(s->append(Value::int64(2)));
  EXPECT_FALSE(s->removeAt(0));
  EXPECT_TRUE(d->entry("a")->equals(*Value::int64(1)));
  EXPECT_EQ(d->size(), 2u);
  EXPECT_TRUE(a->equals(*Value::array({Value::int64(1), Value::int64(2)})));
  EXPECT_EQ(s->size(), 1u);
  // Freezing is shallow: a child keeps its own state.
  EXPECT_TRUE(child->append(Value::int64(1)));
}

// Null children are handled in two ways: the factories drop them silently, and the mutators refuse
// them with false.
TEST(ValueContainer, MutationAndNullChildren) {
  ValueRef d = Value::dictionary({{"k", nullptr}, {"v", Value::int64(1)}});
  EXPECT_EQ(d->size(), 1u);
  EXPECT_FALSE(d->setEntry("x", nullptr));
  EXPECT_TRUE(d->setEntry("v", Value::int64(2)));
  EXPECT_TRUE(d->entry("v")->equals(*Value::int64(2)));
  EXPECT_FALSE(d->removeEntry("absent"));
  EXPECT_TRUE(d->removeEntry("v"));
  EXPECT_EQ(d->size(), 0u);

  ValueRef a = Value::array({Value::int64(1), nullptr, Value::int64(2)});
  // The null element is gone, so the valid indexes are 0 and 1, and index 2 below is the first one
  // out of range.
  EXPECT_EQ(a->size(), 2u);
  EXPECT_FALSE(a->append(nullptr));
  EXPECT_FALSE(a->removeAt(2));
  EXPECT_FALSE(a->replaceAt(2, Value::int64(3)));
  // The array goes from 1, 2 to 1, 3 here and to just 3 after the removal.
  EXPECT_TRUE(a->replaceAt(1, Value::int64(3)));
  EXPECT_TRUE(a->removeAt(0));
  EXPECT_TRUE(a->equals(*Value::array({Value::int64(3)})));

  // Sets hold each value once, compared across widths.
  ValueRef s = Value::set({Value::int16(1), Value::int64(1), Value::float64(1.0), Value::int64(2)});
  EXPECT_EQ(s->size(), 2u);
  // The set already holds an int64 2, which equals this int32 2, so append() answers true and the
  // size stays at 2.
  EXPECT_TRUE(s->append(Value::int32(2)));
  EXPECT_EQ(s->size(), 2u);

  // Other kinds answer neutrally.
  ValueRef n = Value::int64(1);
  EXPECT_FALSE(n->setEntry("k", Value::int64(1)));
  EXPECT_FALSE(n->append(Value::int64(1)));
  EXPECT_EQ(n->size(), 0u);
  EXPECT_EQ(n->entry("k"), nullptr);
  EXPECT_TRUE(n->str().empty());
  // A null pointer with a nonzero length must give empty data and not be read.
  EXPECT_TRUE(Value::data(nullptr, 4)->bytes().empty());
}

// Pairs that a loose comparison would get wrong: INT64_MAX against 2^63 and 2^53 + 1 against 2^53
// become equal if the integer is rounded to a double first. Number widths may differ inside
// containers as well, but the kinds must match, so a set never equals an array.
TEST(ValueEquals, AcrossWidthsAndKinds) {
  struct Case {
    ValueRef a, b;
    bool equal;
  } cases[] = {
      {Value::int16(5), Value::int64(5), true},
      {Value::int32(-5), Value::float64(-5.0), true},
      {Value::int64(5), Value::float64(5.5), false},
      {Value::int64(kI64Max), Value::float64(kTwo63), false},
      {Value::int64((int64_t{1} << 53) + 1), Value::float64(9007199254740992.0), false},
      {Value::int64(int64_t{1} << 53), Value::float64(9007199254740992.0), true},
      {Value::float64(0.0), Value::float64(-0.0), true},
      {Value::float64(std::nan("")), Value::float64(std::nan("")), false},
      {Value::boolean(true), Value::int64(1), false},
      {Value::date(5), Value::float64(5), false},
      {Value::string("a"), Value::data("a", 1), false},
      {Value::null(), Value::null(), true},
      {Value::error("d", 1, "x"), Value::error("d", 2, "x"), false},
      {Value::array({Value::int16(1), Value::int64(2)}), Value::array({Value::int64(1), Value::float64(2)}), true},
      {Value::array({Value::int64(1), Value::int64(2)}), Value::array({Value::int64(2), Value::int64(1)}), false},
      {Value::set({Value::int64(1), Value::int64(2)}), Value::set({Value::int64(2), Value::int64(1)}), true},
      {Value::set({Value::int64(1)}), Value::array({Value::int64(1)}), false},
      {Value::dictionary({{"a", Value::int32(1)}}), Value::dictionary({{"a", Value::int64(1)}}), true},
      {Value::dictionary({{"a", Value::int32(1)}}), Value::dictionary({{"b", Value::int32(1)}}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a->equals(*c.b), c.equal) << plat::kindName(c.a->kind()) << " vs " << plat::kindName(c.b->kind());
    // Swapping the sides matters for mixed numbers, where equals() takes a different call
    // depending on which side is the double.
    EXPECT_EQ(c.b->equals(*c.a), c.equal) << "symmetry";
  }
}

// One value of every kind with content, so a copy that dropped or shared the
// wrong part would show.
std::vector<ValueRef> everyKind() {
  // Apart from null, each value differs from the neutral answer of its accessor, for example -1.5
  // for the date and -7 for the error code. The neutral-answer test relies on this, so a new entry
  // should not hold zero or empty content.
  return {
      Value::dictionary({{"k", Value::string("v")}}),
      Value::array({Value::int64(1), Value::string("two")}),
      Value::set({Value::int16(3), Value::float64(4.5)}),
      Value::string("text long enough to live on the heap, not in the string itself"),
      Value::data(std::vector<uint8_t>(40, 0xA5)),
      Value::int16(-16),
      Value::int32(1 << 20),
      Value::int64(int64_t{1} << 60),
      Value::float64(-0.25),
      Value::boolean(true),
      Value::date(-1.5),
      Value::null(),
      Value::error("com.example.domain", -7, "description of the failure"),
      Value::object("<object 0x1>"),
  };
}

// Compares every accessor and not just equals(), which ignores width and the frozen flag. The
// copies must come out mutable, while assignment must carry the frozen flag over.
TEST(ValueKind, CopiesAndAssignmentKeepEachKindsContent) {
  const std::vector<ValueRef> values = everyKind();
  for (const ValueRef& v : values) {
    SCOPED_TRACE(plat::kindName(v->kind()));
    v->freeze();
    for (const ValueRef& c : {v->copy(), v->deepCopy()}) {
      EXPECT_TRUE(c->equals(*v));
      EXPECT_EQ(c->kind(), v->kind());
      EXPECT_EQ(c->width(), v->width());
      EXPECT_EQ(c->str(), v->str());
      EXPECT_EQ(c->bytes(), v->bytes());
      EXPECT_EQ(c->errorDomain(), v->errorDomain());
      EXPECT_EQ(c->errorCode(), v->errorCode());
      EXPECT_EQ(c->boolValue(), v->boolValue());
      EXPECT_EQ(c->dateValue(), v->dateValue());
      EXPECT_FALSE(c->isFrozen());
    }
    // Assigning over a value of each other kind replaces its content whole.
    for (const ValueRef& other : everyKind()) {
      // Building the target from the other value gives it a live payload of that kind, so the
      // assignment has to end one member and start another. With 14 values this runs 196 pairings,
      // those of the same kind included.
      Value target = *other;
      target = *v;
      EXPECT_TRUE(target.equals(*v)) << "over " << plat::kindName(other->kind());
      EXPECT_EQ(target.width(), v->width());
      // The other value was never frozen, so the flag can only have come from the assignment.
      EXPECT_TRUE(target.isFrozen());
    }
  }
  // A copied error owns its parts: the original outlives nothing it shares.
  ValueRef copied;
  {
    // The original is destroyed at the end of this scope, so the checks after it read only what
    // the copy owns.
    ValueRef e = Value::error("domain", 3, "text");
    copied = e->copy();
  }
  EXPECT_EQ(copied->errorDomain(), "domain");
  EXPECT_EQ(copied->str(), "text");
}

// Each expectation compares two truths, so it checks both that the matching kind shows its content
// and that all others answer empty, zero or false.
TEST(ValueKind, OtherKindsAnswerNeutrally) {
  for (const ValueRef& v : everyKind()) {
    SCOPED_TRACE(plat::kindName(v->kind()));
    const Kind k = v->kind();
    // str() serves three kinds: the text of a string and the descriptions of an error and an
    // object.
    const bool text = k == Kind::String || k == Kind::Error || k == Kind::Object;
    EXPECT_EQ(v->entries().empty(), k != Kind::Dictionary);
    EXPECT_EQ(v->elements().empty(), k != Kind::Array && k != Kind::Set);
    EXPECT_EQ(v->size() == 0, k != Kind::Dictionary && k != Kind::Array && k != Kind::Set);
    EXPECT_EQ(v->str().empty(), !text);
    EXPECT_EQ(v->bytes().empty(), k != Kind::Data);
    EXPECT_EQ(v->errorDomain().empty(), k != Kind::Error);
    EXPECT_EQ(v->errorCode() == 0, k != Kind::Error);
    EXPECT_EQ(v->boolValue(), k == Kind::Boolean);
    EXPECT_EQ(v->dateValue() == 0, k != Kind::Date);
    // Numbers are skipped because everyKind() has them in all four widths; other kinds keep the
    // default width.
    if (k != Kind::Number) {
      EXPECT_EQ(v->width(), Value::Width::Int64);
    }
    double d = 42;
    EXPECT_EQ(v->numberAs(d), k == Kind::Number);
  }
}

// Pins the numeric identifiers one by one, so reordering or inserting enumerators in a way that
// shifts a number fails here.
TEST(ValueKind, StableIdentifiers) {
  EXPECT_EQ(Value::dictionary()->kindId(), 1u);
  EXPECT_EQ(Value::array()->kindId(), 2u);
  EXPECT_EQ(Value::string("")->kindId(), 3u);
  EXPECT_EQ(Value::data(nullptr, 0)->kindId(), 4u);
  EXPECT_EQ(Value::int16(0)->kindId(), 5u);
  EXPECT_EQ(Value::boolean(false)->kindId(), 6u);
  EXPECT_EQ(Value::date(0)->kindId(), 7u);
  EXPECT_EQ(Value::null()->kindId(), 8u);
  EXPECT_EQ(Value::set({})->kindId(), 9u);
  EXPECT_EQ(Value::error("", 0, "")->kindId(), 10u);
  EXPECT_EQ(Value::object("")->kindId(), 11u);
  EXPECT_STREQ(plat::kindName(Kind::Boolean), "boolean");
}

}  // namespace

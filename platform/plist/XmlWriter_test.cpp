/*
 * Compares the XML writer with the codec's own writer, which serves as the reference for bytes and
 * failures alike. One helper encodes a value both ways, and another repeats that while wrapping
 * the value in more and more containers. Hand-picked edge values, random trees and values that
 * must be refused all go through these helpers. The last test reuses one output buffer and reads
 * the result back.
 */
#include "platform/plist/XmlWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using plat::Kind;
using plat::Value;
using plat::ValueRef;
namespace pl = plat::plist;

namespace {

std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Our bytes against the codec's writer: the same bytes, or the same failure
// with the output left alone.
void expectAsTheCodec(const Value& v) {
  // Both buffers start with the same two marker bytes, so a writer that appended instead of
  // replacing, or changed its output on failure, would be noticed.
  std::vector<uint8_t> ours{7, 7};
  std::vector<uint8_t> codec{7, 7};
  pl::Error ourError, codecError;
  const bool wrote = pl::XmlWriter::write(v, ours, &ourError);
  // Agreement on success comes first, since it decides which comparison makes sense. A fatal
  // failure here leaves this helper, not the calling test.
  ASSERT_EQ(wrote, pl::encodeXmlWithCodec(v, codec, &codecError)) << ourError.description;
  if (wrote) {
    // Compared as strings so that a mismatch is printed as readable XML rather than as lists of
    // numbers.
    EXPECT_EQ(text(ours), text(codec));
  } else {
    EXPECT_EQ(ourError.code, codecError.code);
    EXPECT_EQ(ourError.domain, codecError.domain);
    EXPECT_EQ(ourError.description, codecError.description);
    EXPECT_EQ(ours, (std::vector<uint8_t>{7, 7}));
  }
}

// `v` as the root and under 1 to 12 levels of arrays and dictionaries: data
// lines and indentation depend on the depth.
void expectAsTheCodecAtEveryDepth(const ValueRef& v) {
  ValueRef nested = v;
  // At step `depth` the value lies that many levels down. Going to 12 passes the depth of 8 at
  // which the indentation of data lines stops growing.
  for (int depth = 0; depth <= 12; ++depth) {
    SCOPED_TRACE(depth);
    expectAsTheCodec(*nested);
    // Even steps wrap in a dictionary and odd ones in an array, each with a sibling, so what is
    // written after the nested value is compared too. The key "&<k>" needs all three escapes.
    if (depth % 2)
      nested = Value::array({nested, Value::int64(depth)});
    else
      nested = Value::dictionary({{std::string(1, static_cast<char>('a' + depth)), nested}, {"&<k>", Value::boolean(true)}});
  }
}

std::vector<uint8_t> bytesOf(size_t n) {
  std::vector<uint8_t> b(n);
  // 37 is odd, so the values repeat only after 256 bytes, and a swapped or lost byte changes the
  // base64 text.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
  return b;
}

TEST(XmlWriter, ScalarsAndContainersAsTheCodecWritesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<ValueRef> values = {
      Value::dictionary(), Value::array(), Value::string(""), Value::string("plain"),
      Value::string("& < > \" ' ]]> &amp; \x01\t\n\r caf\xc3\xa9 \xf0\x9f\x98\x80"),
      Value::boolean(true), Value::boolean(false), Value::int16(-7), Value::int32(70000),
      Value::int64(std::numeric_limits<int64_t>::max()), Value::int64(std::numeric_limits<int64_t>::min()),
      Value::int64(0), Value::int64(-1),
      // An archive reference, one out of the UID range, and one that is no integer.
      Value::dictionary({{"CF$UID", Value::int64(7)}}), Value::dictionary({{"CF$UID", Value::int64(1ll << 33)}}),
      Value::dictionary({{"CF$UID", Value::float64(7)}}),
      Value::dictionary({{"b", Value::int64(1)}, {"a", Value::string("x")}, {"", Value::array()}})};
  // With 17 significant digits, 1e16 is still written out in full while 1e17 switches to exponent
  // form. The signed zeros and NaNs check that the sign is dropped.
  for (double d : {0.0, -0.0, 1.5, 0.1, 1.0 / 3, 100.0, 1e15, 1e16, 1e17, 1e100, -2.5e-300, 5e-324, -123.456e7,
                   std::nan(""), -std::nan(""), inf, -inf, 1234567.125, std::numeric_limits<double>::max()})
    values.push_back(Value::float64(d));
  // Dates: whole, with a fraction on either side of 2001, at the ends of the range.
  for (double t : {0.0, 0.5, -0.5, -1.5, 123456789.999999, 123456789.9999996, -2147483647.0, 2147483647.0,
                   2147483647.4, -86400.25, 1e-7})
    values.push_back(Value::date(t));
  // Data across the codec's line widths (3-byte groups, 9 to 57 bytes a line).
  for (size_t n : {0, 1, 2, 3, 8, 9, 10, 44, 45, 46, 51, 52, 56, 57, 58, 100, 200, 1000})
    values.push_back(Value::data(bytesOf(n)));
  // The data sizes straddle the line widths of several depths: 57 bytes a line at the root, 51 one
  // level down, 45 at two, and 9 from level eight on.
  for (const auto& v : values) {
    SCOPED_TRACE(testing::PrintToString(v->kindId()));
    expectAsTheCodecAtEveryDepth(v);
  }
}

// Random trees of every kind, breadth and depth.
ValueRef randomTree(std::mt19937& rng, int depth) {
  // Past depth 6 the two container cases are left out, which ends the recursion. Case 6, a fixed
  // one-entry dictionary, remains possible.
  std::uniform_int_distribution<int> kind(0, depth > 6 ? 6 : 8);
  auto small = [&](int n) { return std::uniform_int_distribution<int>(0, n)(rng); };
  auto someText = [&]() {
    static const std::string_view pieces[] = {"a", "&", "<", ">", "\xc3\xa9", " ", "\n", "key", "\xe2\x98\x83", "]]>", "\t"};
    std::vector<char> s;
    for (int i = small(6); i > 0; --i) {
      // small() includes its upper end, so 10 matches the last of the 11 pieces; the two must
      // change together.
      const std::string_view piece = pieces[small(10)];
      s.insert(s.end(), piece.begin(), piece.end());
    }
    return std::string(s.begin(), s.end());
  };
  switch (kind(rng)) {
    case 0: return Value::string(someText());
    // The generator gives less than 2^32 and the shift is at most 31, so the magnitude stays below
    // 2^63.
    case 1: return Value::int64(static_cast<int64_t>(rng()) * (small(1) ? 1 : -1) << small(31));
    case 2: return Value::float64(std::ldexp(static_cast<double>(rng()) / 4294967296.0, small(200) - 100));
    case 3: return Value::boolean(small(1));
    // May draw the very ends of the range, where a date is refused; that is still a valid case, as
    // failures are compared too.
    case 4: return Value::date(static_cast<double>(static_cast<int32_t>(rng())) + small(999999) / 1e6);
    case 5: return Value::data(bytesOf(static_cast<size_t>(small(130))));
    case 6: return Value::dictionary({{"CF$UID", Value::int64(small(1000))}});
    case 7: {
      ValueRef a = Value::array();
      for (int i = small(5); i > 0; --i) a->append(randomTree(rng, depth + 1));
      return a;
    }
    default: {
      ValueRef d = Value::dictionary();
      for (int i = small(5); i > 0; --i) d->setEntry(someText(), randomTree(rng, depth + 1));
      return d;
    }
  }
}

TEST(XmlWriter, RandomTreesAsTheCodecWritesThem) {
  // The fixed seed makes a failing index repeatable with the same standard library.
  std::mt19937 rng(20240531);
  for (int i = 0; i < 2000; ++i) {
    SCOPED_TRACE(i);
    expectAsTheCodec(*randomTree(rng, 0));
  }
}

TEST(XmlWriter, RefusalsAsTheCodecsLeaveTheOutputAlone) {
  ValueRef nulKey = Value::dictionary();
  // The explicit length 3 keeps the zero byte inside the key.
  nulKey->setEntry(std::string("a\0b", 3), Value::int64(1));
  ValueRef invalidKey = Value::dictionary();
  invalidKey->setEntry("\xff\xfe", Value::int64(1));
  // The first fault in the order of writing is the one reported.
  ValueRef two = Value::dictionary({{"a", Value::array({Value::int64(1), Value::date(std::nan(""))})},
                                    {"b", Value::null()}});
  // The codes are written out here, so a fault shared by both writers would still fail.
  // 2147483647.9999996 is below 2147483648, yet rounds up to it in whole microseconds.
  struct Case {
    ValueRef value;
    long code;
  } cases[] = {
      {Value::null(), pl::kErrorUnsupportedKind},
      {Value::array({Value::int64(1), Value::set({})}), pl::kErrorUnsupportedKind},
      {Value::error("d", 1, "e"), pl::kErrorUnsupportedKind},
      {Value::object("o"), pl::kErrorUnsupportedKind},
      {Value::string(std::string("a\0b", 3)), pl::kErrorNulInString},
      {nulKey, pl::kErrorNulInString},
      {invalidKey, pl::kErrorInvalidUtf8},
      {Value::date(-2147483648.0), pl::kErrorDateRange},
      {Value::date(2147483647.9999996), pl::kErrorDateRange},
      {Value::date(std::numeric_limits<double>::infinity()), pl::kErrorDateRange},
      {two, pl::kErrorDateRange},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out{7, 7};
    pl::Error err;
    EXPECT_FALSE(pl::XmlWriter::write(*c.value, out, &err));
    EXPECT_EQ(err.code, c.code) << err.description;
    expectAsTheCodecAtEveryDepth(c.value);
  }
}

// A buffer written before, larger or smaller, holds the new list alone, and
// reads back as what was written.
TEST(XmlWriter, AReusedBufferHoldsOnlyTheNewList) {
  ValueRef big = Value::dictionary({{"blob", Value::data(std::vector<uint8_t>(5000, 0xAB))}});
  ValueRef small = Value::dictionary({{"n", Value::int32(3)}});
  std::vector<uint8_t> out;
  // The order makes the buffer grow, shrink and grow again; leaving out the error argument also
  // tests its null default.
  for (const ValueRef& v : {big, small, big, small}) {
    ASSERT_TRUE(pl::XmlWriter::write(*v, out));
    // New in each round, so it cannot hold leftovers that would match those in `out`.
    std::vector<uint8_t> codec;
    ASSERT_TRUE(pl::encodeXmlWithCodec(*v, codec));
    EXPECT_EQ(out, codec);
    ValueRef back = pl::decode(out.data(), out.size());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->equals(*v));
  }
}

}  // namespace

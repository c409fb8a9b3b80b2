/*
 * Checks the property-list encoder and decoder by sending value trees through both and by feeding
 * the decoder documents put together by hand. The parameterised tests run once for XML and once
 * for binary, starting from sampleTree or small values and passing through encodeOrDie. Malformed,
 * cyclic, oversized or out-of-range binary input comes from helpers that lay out the header,
 * objects, offset table and trailer themselves, so a test picks the exact bytes the decoder sees.
 * Refusals are mostly checked by error code, since callers can tell a limit from a malformed
 * document that way. The tests share no state, and those that need files get a fresh temporary
 * directory each.
 */
#include "platform/plist/Plist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "platform/testing/BenchmarkTiming.h"

using plat::Kind;
using plat::Value;
using plat::ValueRef;
namespace pl = plat::plist;

namespace {

// A failed encode is recorded as a non-fatal failure, so the caller carries on with whatever out
// holds; callers that index into the result check its size first.
std::vector<uint8_t> encodeOrDie(const Value& v, pl::Format f) {
  std::vector<uint8_t> out;
  pl::Error err;
  EXPECT_TRUE(pl::encode(v, f, out, &err)) << err.description;
  return out;
}

// Passes the string's own length, so text with NUL bytes inside reaches the decoder whole.
ValueRef decodeText(const std::string& s, pl::Error* err = nullptr) { return pl::decode(s.data(), s.size(), err); }

// The body goes in as it stands, without escaping, which lets tests insert broken tags and invalid
// UTF-8.
std::string xmlDoc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// Every kind that has a plist form, nested in both kinds of container.
ValueRef sampleTree() {
  ValueRef inner = Value::dictionary();
  inner->setEntry("empty array", Value::array());
  inner->setEntry("empty dict", Value::dictionary());
  // The last character lies outside the 16-bit range: four bytes in UTF-8, and a surrogate pair in
  // the UTF-16 that binary property lists use for non-ASCII text.
  inner->setEntry("\xe2\x98\x83 key", Value::string("snow \xe2\x98\x83 \xf0\x9f\x98\x80"));
  ValueRef root = Value::dictionary();
  root->setEntry("string", Value::string("text & <markup>"));
  root->setEntry("empty string", Value::string(""));
  root->setEntry("data", Value::data(std::vector<uint8_t>{0, 1, 2, 0xff, 0x80}));
  root->setEntry("empty data", Value::data(nullptr, 0));
  root->setEntry("int16", Value::int16(-32768));
  root->setEntry("int32", Value::int32(2147483647));
  root->setEntry("int64 max", Value::int64(std::numeric_limits<int64_t>::max()));
  root->setEntry("int64 min", Value::int64(std::numeric_limits<int64_t>::min()));
  root->setEntry("minus one", Value::int64(-1));
  root->setEntry("real", Value::float64(0.1));
  // A real with no fraction must come back as a real, not as the integer -3; the round-trip test
  // checks this entry by name.
  root->setEntry("real whole", Value::float64(-3.0));
  root->setEntry("real tiny", Value::float64(1.5e-300));
  root->setEntry("true", Value::boolean(true));
  root->setEntry("false", Value::boolean(false));
  root->setEntry("date", Value::date(600000000));
  root->setEntry("date before 2001", Value::date(-86400));
  root->setEntry("inner", inner);
  // The list holds a copy of inner two containers down, so dictionaries are tested inside arrays
  // as well as inside dictionaries.
  root->setEntry("list", Value::array({Value::int64(1), Value::array({inner->copy(), Value::string("x")})}));
  return root;
}

class PlistFormats : public ::testing::TestWithParam<pl::Format> {};

TEST_P(PlistFormats, RoundTripsEveryKindAndNesting) {
  ValueRef tree = sampleTree();
  std::vector<uint8_t> bytes = encodeOrDie(*tree, GetParam());
  // Starts as the opposite of the expected format, so the later check passes only if decode really
  // wrote the detected one.
  pl::Format detected = GetParam() == pl::Format::Xml ? pl::Format::Binary : pl::Format::Xml;
  pl::Error err;
  ValueRef back = pl::decode(bytes.data(), bytes.size(), &err, &detected);
  ASSERT_TRUE(back) << err.description;
  EXPECT_EQ(detected, GetParam());
  // Equality here goes by number and not by stored width: the tree holds 16-bit and 32-bit
  // integers, while the decoded ones are 64-bit.
  EXPECT_TRUE(back->equals(*tree));
  // Integers of every width come back 64-bit.
  for (const char* key : {"int16", "int32", "int64 max", "minus one"}) {
    EXPECT_EQ(back->entry(key)->width(), Value::Width::Int64) << key;
  }
  EXPECT_TRUE(back->entry("real whole")->isFloat());
  EXPECT_TRUE(back->entry("date")->is(Kind::Date));
}

TEST_P(PlistFormats, DecodedContainersAreMutable) {
  ValueRef tree = sampleTree();
  // Freezing the source shows two things: a frozen tree can still be encoded, and the frozen state
  // does not travel through the bytes.
  tree->freeze();
  std::vector<uint8_t> bytes = encodeOrDie(*tree, GetParam());
  ValueRef back = pl::decode(bytes.data(), bytes.size());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->setEntry("new", Value::int64(1)));
  ValueRef list = back->entry("list");
  EXPECT_TRUE(list->append(Value::int64(2)));
  // Goes from the list to its inner array and on to the dictionary copy there, so mutability is
  // checked three containers below the root.
  EXPECT_TRUE(list->elements()[1]->elements()[0]->setEntry("k", Value::boolean(true)));
}

TEST_P(PlistFormats, AnyRootKind) {
  const ValueRef roots[] = {Value::array({Value::int32(7)}), Value::string("alone"), Value::int16(5),
                            Value::float64(2.5), Value::boolean(true), Value::data("ab", 2), Value::date(10)};
  for (const auto& root : roots) {
    std::vector<uint8_t> bytes = encodeOrDie(*root, GetParam());
    ValueRef back = pl::decode(bytes.data(), bytes.size());
    ASSERT_TRUE(back) << plat::kindName(root->kind());
    EXPECT_TRUE(back->equals(*root)) << plat::kindName(root->kind());
  }
}

TEST_P(PlistFormats, RefusesKindsWithoutPlistForm) {
  // Covers kinds that have no plist form, one of them buried in a dictionary inside an array, so
  // the encoder has to look at the whole tree. The other entries are of encodable kinds but carry
  // contents that would not survive. The explicit length 3 keeps the NUL in the string; without it
  // the literal would end after the first letter.
  const ValueRef refused[] = {
      Value::null(),
      Value::set({Value::int64(1)}),
      Value::error("d", 1, "x"),
      Value::object("o"),
      Value::array({Value::int64(1), Value::dictionary({{"deep", Value::null()}})}),
      Value::string(std::string("a\0b", 3)),  // would be cut at the NUL
      Value::dictionary({{"caf\xe9", Value::int64(1)}}),  // a key that is not UTF-8 would not read back
      Value::date(1e12),                      // beyond the codec's date range
      Value::date(std::nan("")),
  };
  for (const auto& v : refused) {
    std::vector<uint8_t> out{1};
    pl::Error err;
    EXPECT_FALSE(pl::encode(*v, GetParam(), out, &err)) << plat::kindName(v->kind());
    EXPECT_EQ(err.domain, "plat.plist");
    EXPECT_NE(err.code, 0);
    EXPECT_FALSE(err.description.empty());
  }
}

// The lambda gives the two runs readable names, ending in /Xml and /Binary instead of an index.
INSTANTIATE_TEST_SUITE_P(Both, PlistFormats, ::testing::Values(pl::Format::Xml, pl::Format::Binary),
                         [](const auto& info) { return info.param == pl::Format::Xml ? "Xml" : "Binary"; });

// Binary bytes hold the time itself (a big-endian double after the magic,
// for a date root), so any reader gets it back with its sign; XML holds the
// whole seconds, truncated toward 2001.
TEST(PlistDecode, DatesKeepMicrosecondsInBinaryAndSecondsInXml) {
  // For each time, date is what goes in and must come back from binary, xml is what must come back
  // from XML, and text is the exact XML spelling. For -1.75 the fraction is dropped toward zero,
  // giving -1 and 23:59:59 on the last day of 2000; rounding down would give -2.
  struct Case {
    double date, xml;
    const char* text;
  } cases[] = {
      {12.25, 12, "2001-01-01T00:00:12Z"},
      {700000000.5, 700000000, "2023-03-08T20:26:40Z"},
      {-1.75, -1, "2000-12-31T23:59:59Z"},
      {-86400.25, -86400, "2000-12-31T00:00:00Z"},
      {-1.5, -1, "2000-12-31T23:59:59Z"},
      {-1, -1, "2000-12-31T23:59:59Z"},
      {-0.5, 0, "2001-01-01T00:00:00Z"},
      {-0.001, 0, "2001-01-01T00:00:00Z"},
      {-0.000001, 0, "2001-01-01T00:00:00Z"},
      {0, 0, "2001-01-01T00:00:00Z"},
      {0.5, 0, "2001-01-01T00:00:00Z"},
      {-978307200.25, -978307200, "1970-01-01T00:00:00Z"},
      {2147483646.5, 2147483646, "2069-01-19T03:14:06Z"},
      {-2147483646.5, -2147483646, "1932-12-13T20:45:54Z"},
  };
  for (const auto& c : cases) {
    ValueRef d = Value::date(c.date);
    std::vector<uint8_t> bin = encodeOrDie(*d, pl::Format::Binary);
    std::vector<uint8_t> xml = encodeOrDie(*d, pl::Format::Xml);
    // Eight magic bytes, one marker byte and eight bytes of double make 17, so this must hold
    // before bytes 8 to 16 are read.
    ASSERT_GT(bin.size(), 17u);
    // 0x33 is the marker of a date object, stored as an eight-byte big-endian double.
    ASSERT_EQ(bin[8], 0x33) << c.date;
    uint64_t bits = 0;
    for (int i = 9; i < 17; ++i) bits = (bits << 8) | bin[i];
    double written = 0;
    std::memcpy(&written, &bits, sizeof written);
    EXPECT_NEAR(written, c.date, 1e-6) << c.date;
    const std::string text(xml.begin(), xml.end());
    EXPECT_NE(text.find(std::string("<date>") + c.text + "</date>"), std::string::npos) << c.date << ": " << text;
    ValueRef fromBin = pl::decode(bin.data(), bin.size());
    ValueRef fromXml = pl::decode(xml.data(), xml.size());
    ASSERT_TRUE(fromBin && fromXml);
    EXPECT_DOUBLE_EQ(fromBin->dateValue(), c.date) << c.date;
    EXPECT_DOUBLE_EQ(fromXml->dateValue(), c.xml) << c.date;
  }
}

// Read and written again, a date keeps its microseconds, through this reader
// and the codec's alike: the double nearest a microsecond may lie just short
// of it, and a reader that truncates would lose one at every rewrite.
TEST(PlistDecode, DatesKeepTheirMicrosecondsAcrossRewrites) {
  int lost = 0;
  for (double base : {815140800.0, -815140800.0, 1.0, 2147483000.0}) {
    for (int us = 0; us < 1000; ++us) {
      // The offset moves away from zero on both sides: base -1 day-like values such as -815140800
      // become -815140800.000001, not -815140799.999999.
      const double original = base + (base < 0 ? -us : us) / 1e6;
      // Comparing whole microseconds hides the tiny error of the double itself, yet still catches
      // a reader that lands one microsecond off.
      const long long micros = std::llround(original * 1e6);
      ValueRef d = Value::date(original);
      for (int round = 0; round < 3; ++round) {
        std::vector<uint8_t> bin = encodeOrDie(*d, pl::Format::Binary);
        ValueRef ours = pl::decode(bin.data(), bin.size());
        ValueRef codec = pl::decodeBinaryWithCodec(bin.data(), bin.size());
        ASSERT_TRUE(ours && codec);
        lost += std::llround(ours->dateValue() * 1e6) != micros;
        lost += std::llround(codec->dateValue() * 1e6) != micros;
        // The next round encodes what this one decoded, so a loss of one microsecond per rewrite
        // would add up over the three rounds.
        d = ours;
      }
    }
  }
  EXPECT_EQ(lost, 0);
}

TEST(PlistDecode, IntegerRange) {
  // The lowest 64-bit value has no positive counterpart, so a parser that reads the digits first
  // and negates afterwards would overflow on it.
  ValueRef neg = decodeText(xmlDoc("<integer>-9223372036854775808</integer>"));
  ASSERT_TRUE(neg);
  int64_t v = 0;
  EXPECT_TRUE(neg->numberAs(v));
  EXPECT_EQ(v, std::numeric_limits<int64_t>::min());
  // The first is 2^63, one above the largest signed 64-bit value, and the second is 2^64 - 1. Both
  // fit an unsigned integer, so they must be refused and not wrapped to a negative number.
  for (const char* big : {"9223372036854775808", "18446744073709551615"}) {
    pl::Error err;
    EXPECT_FALSE(decodeText(xmlDoc(std::string("<integer>") + big + "</integer>"), &err)) << big;
    EXPECT_EQ(err.code, pl::kErrorIntegerRange);
  }
}

TEST(PlistDecode, RefusesInvalidUtf8) {
  // In order: a byte that never occurs in UTF-8, an overlong form of NUL, an encoded surrogate,
  // and a three-byte sequence cut after two bytes. The last one sits in a key, so keys must be
  // checked as well as strings.
  const char* bodies[] = {"<string>\xff</string>", "<string>\xc0\x80</string>", "<string>\xed\xa0\x80</string>",
                          "<dict><key>\xe2\x82</key><string>v</string></dict>"};
  for (const char* body : bodies) {
    pl::Error err;
    EXPECT_FALSE(decodeText(xmlDoc(body), &err)) << body;
    EXPECT_EQ(err.code, pl::kErrorInvalidUtf8) << body;
  }
}

TEST(PlistDecode, RefusesEmptyGarbageAndTruncated) {
  pl::Error err;
  EXPECT_FALSE(pl::decode(nullptr, 0, &err));
  EXPECT_EQ(err.code, pl::kErrorEmpty);
  EXPECT_EQ(err.domain, "plat.plist");

  const std::string garbage[] = {"not a plist", "bplist00", "bplist00 garbage that is long enough to have a trailer",
                                 "<plist><dict><key>a</key>", "<plist><unknown/></plist>", "{\"a\":1}",
                                 std::string(64, '\0')};
  for (const auto& g : garbage) {
    // Cleared on each pass, or the code and text left by the previous input could satisfy the
    // checks below.
    err = {};
    EXPECT_FALSE(decodeText(g, &err)) << g;
    EXPECT_NE(err.code, 0) << g;
    EXPECT_FALSE(err.description.empty()) << g;
  }
  // Every prefix of valid encodings fails cleanly (never crashes).
  for (pl::Format f : {pl::Format::Binary, pl::Format::Xml}) {
    std::vector<uint8_t> bytes = encodeOrDie(*sampleTree(), f);
    for (size_t n = 1; n < bytes.size(); n += (f == pl::Format::Xml ? 7 : 1)) {
      ValueRef v = pl::decode(bytes.data(), n);
      // A binary list keeps its trailer in the last 32 bytes, so any cut spoils it and must be
      // refused. For XML prefixes the call just has to return, whatever the result.
      if (f == pl::Format::Binary) {
        EXPECT_FALSE(v) << n;
      }
    }
  }
}

// A binary property list of the given objects (one-byte offsets and
// references), the first one the root.
std::vector<uint8_t> binaryPlist(const std::vector<std::vector<uint8_t>>& objects) {
  // Offsets, counts and the table position are each cut to one byte, so the header and objects
  // together must stay below 256 bytes. For {0xD1, 1, 2}, {0x51, 'k'}, {0x09} the objects start at
  // 8, 11 and 13 and the table at 14.
  std::vector<uint8_t> b = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<size_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(b.size());
    b.insert(b.end(), o.begin(), o.end());
  }
  const size_t table = b.size();
  for (size_t o : offsets) b.push_back(static_cast<uint8_t>(o));
  // The trailer ends in three eight-byte big-endian numbers: object count, root index and table
  // offset. Setting bytes 15 and 31 fills the low byte of the first and last; the root index stays
  // 0, which makes the first object the root.
  uint8_t trailer[32] = {};
  trailer[6] = 1;  // offset size
  trailer[7] = 1;  // reference size
  trailer[15] = static_cast<uint8_t>(objects.size());
  trailer[31] = static_cast<uint8_t>(table);
  b.insert(b.end(), trailer, trailer + 32);
  return b;
}

// One array per object, each holding the next twice: tiny on disk, 2^objects
// values when expanded. With cycle, the last refers back to the first.
std::vector<uint8_t> sharedChain(size_t objects, bool cycle) {
  std::vector<std::vector<uint8_t>> list;
  for (size_t i = 0; i < objects; ++i) {
    if (i + 1 == objects && !cycle) {
      list.push_back({0x09});  // true
    } else {
      // With three objects and a cycle the references run 1, 2, 0, so following them from the root
      // leads back to it.
      uint8_t next = static_cast<uint8_t>(cycle && i + 1 == objects ? 0 : i + 1);
      // 0xA2 is an array of two elements, followed by its two one-byte references, both to the
      // same object.
      list.push_back({0xA2, next, next});
    }
  }
  return binaryPlist(list);
}

TEST(PlistDecode, RefusesDictionaryKeysTheCodecCannotHold) {
  // 0xD1 is a dictionary of one pair whose key is object 1 and value object 2; 0x51 is a
  // one-character ASCII string and 0x09 is true. This valid form shows that the variants below
  // fail for their keys or strings and not for their layout.
  const std::vector<uint8_t> ok = binaryPlist({{0xD1, 1, 2}, {0x51, 'k'}, {0x09}});
  ValueRef v = pl::decode(ok.data(), ok.size());
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->entry("k")->boolValue());

  const std::vector<uint8_t> bad[] = {
      binaryPlist({{0xD1, 1, 2}, {0x10, 5}, {0x09}}),                  // integer key
      binaryPlist({{0xD1, 1, 2}, {0x53, 'a', 0, 'b'}, {0x09}}),        // NUL in an ASCII key
      binaryPlist({{0xD1, 1, 2}, {0x62, 0, 'a', 0, 0}, {0x09}}),       // NUL in a UTF-16 key
      binaryPlist({{0xD1, 1, 2}, {0x61, 0xD8, 0x00}, {0x09}}),         // lone surrogate in a key
      binaryPlist({{0xA1, 1}, {0x62, 0xDC, 0x00, 0x00, 0x41}}),         // lone low surrogate in a string
  };
  for (const auto& b : bad) {
    pl::Error err;
    EXPECT_FALSE(pl::decode(b.data(), b.size(), &err));
    EXPECT_NE(err.code, 0);
  }
  // The length 49 counts the NUL inside the key; built from the literal alone, the string would
  // stop there.
  const std::string nulKey("<plist><dict><key>a\0b</key><true/></dict></plist>", 49);
  pl::Error err;
  EXPECT_FALSE(decodeText(nulKey, &err));
  EXPECT_EQ(err.code, pl::kErrorMalformed);
}

TEST(PlistDecode, BoundsSharedReferencesAndCycles) {
  std::vector<uint8_t> small = sharedChain(4, false);
  ValueRef ok = pl::decode(small.data(), small.size());
  ASSERT_TRUE(ok);
  // Four objects make three levels of arrays above true, so this path goes through one reference
  // of each shared array and ends at the leaf.
  EXPECT_TRUE(ok->elements()[1]->elements()[0]->elements()[1]->boolValue());

  // Many elements sharing one object are fine: the writer shares equal values.
  ValueRef many = Value::array();
  for (int i = 0; i < 1000; ++i) many->append(Value::string("same"));
  std::vector<uint8_t> shared = encodeOrDie(*many, pl::Format::Binary);
  ValueRef back = pl::decode(shared.data(), shared.size());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->equals(*many));

  // Forty objects take 198 bytes but would expand to 2^40 - 1 values, so the decoder has to stop
  // counting early instead of building the tree.
  std::vector<uint8_t> bomb = sharedChain(40, false);
  pl::Error err;
  EXPECT_FALSE(pl::decode(bomb.data(), bomb.size(), &err));
  EXPECT_EQ(err.code, pl::kErrorTooLarge);
  // Under the element bound, but a few hundred bytes expanding to 2^18
  // values: refused for its size before the codec spends time on it.
  bomb = sharedChain(18, false);
  ASSERT_LT(bomb.size(), 200u);
  err = {};
  EXPECT_FALSE(pl::decode(bomb.data(), bomb.size(), &err));
  EXPECT_EQ(err.code, pl::kErrorTooLarge);
  // Shows that the size rule does not forbid sharing as such: 86 bytes expanding to 4095 values
  // are still accepted.
  std::vector<uint8_t> modest = sharedChain(12, false);  // 4095 values
  EXPECT_TRUE(pl::decode(modest.data(), modest.size()));

  std::vector<uint8_t> loop = sharedChain(3, true);
  err = {};
  EXPECT_FALSE(pl::decode(loop.data(), loop.size(), &err));
  // A cycle expands without end, yet it must be reported as malformed and not as too large.
  EXPECT_EQ(err.code, pl::kErrorMalformed);
}

TEST(PlistDecode, BoundsNesting) {
  auto nested = [](size_t depth) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += "<array>";
    for (size_t i = 0; i < depth; ++i) s += "</array>";
    return xmlDoc(s);
  };
  // The limit is inclusive: exactly kMaxDepth nested arrays decode, and one more is refused.
  EXPECT_TRUE(decodeText(nested(pl::kMaxDepth)));
  pl::Error err;
  EXPECT_FALSE(decodeText(nested(pl::kMaxDepth + 1), &err));
  EXPECT_EQ(err.code, pl::kErrorTooDeep);
  // Hostile depth is refused before the codec recurses into it.
  err = {};
  EXPECT_FALSE(decodeText(nested(100000), &err));
  EXPECT_EQ(err.code, pl::kErrorTooDeep);

  // Binary: a chain of single-element arrays.
  ValueRef deep = Value::boolean(true);
  // Wraps the boolean in kMaxDepth arrays. The result decodes, so a scalar leaf does not count as
  // a level.
  for (size_t i = 0; i < pl::kMaxDepth; ++i) deep = Value::array({deep});
  std::vector<uint8_t> bytes = encodeOrDie(*deep, pl::Format::Binary);
  EXPECT_TRUE(pl::decode(bytes.data(), bytes.size()));
  deep = Value::array({deep});
  // The encoder has to accept this tree, one level deeper than the decoder takes, or there would
  // be no bytes for the refusal below.
  bytes = encodeOrDie(*deep, pl::Format::Binary);
  err = {};
  EXPECT_FALSE(pl::decode(bytes.data(), bytes.size(), &err));
  EXPECT_EQ(err.code, pl::kErrorTooDeep);
}

// A binary date object holding the given seconds.
std::vector<uint8_t> dateObject(double seconds) {
  uint64_t bits = 0;
  std::memcpy(&bits, &seconds, sizeof bits);
  std::vector<uint8_t> object = {0x33};
  // Writes the highest byte first, as the format stores its doubles big-endian.
  for (int shift = 56; shift >= 0; shift -= 8) object.push_back(static_cast<uint8_t>(bits >> shift));
  return object;
}

std::vector<uint8_t> binaryDate(double seconds) { return binaryPlist({dateObject(seconds)}); }

TEST(PlistDecode, RefusesDatesTheCodecCannotConvert) {
  // The last two are 2^31 and -2^31 seconds, the first whole seconds outside the range on either
  // side. NaN is listed because it compares false with everything, so a plain check against the
  // bounds could let it through.
  const double refused[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 3e9, -3e9, 2147483648.0, -2147483648.0};
  for (double seconds : refused) {
    const std::vector<uint8_t> bytes = binaryDate(seconds);
    pl::Error err;
    EXPECT_FALSE(pl::decode(bytes.data(), bytes.size(), &err)) << seconds;
    EXPECT_EQ(err.code, pl::kErrorDateRange) << seconds;
  }
  // Inside a container too, so the whole payload is refused.
  const std::vector<uint8_t> nested = binaryPlist({{0xA2, 1, 2}, {0x09}, dateObject(std::nan(""))});
  EXPECT_FALSE(pl::decode(nested.data(), nested.size()));

  // 2^31 seconds are about 68 years, so the range around 2001 runs from December 1932 to January
  // 2069 and all three years fall outside it.
  for (const char* text : {"2100-01-01T00:00:00Z", "1800-01-01T00:00:00Z", "99999-01-01T00:00:00Z"}) {
    pl::Error err;
    EXPECT_FALSE(decodeText(xmlDoc(std::string("<array><date>") + text + "</date></array>"), &err)) << text;
    EXPECT_EQ(err.code, pl::kErrorDateRange) << text;
  }

  // The edges of the range decode, and what decodes encodes again.
  std::vector<ValueRef> edges;
  // 2147483647.5 is past the last whole second but still below 2^31, so it belongs to the range.
  for (double seconds : {2147483647.5, 2147483647.0, -2147483647.0, 0.0}) {
    const std::vector<uint8_t> bytes = binaryDate(seconds);
    ValueRef v = pl::decode(bytes.data(), bytes.size());
    ASSERT_TRUE(v) << seconds;
    EXPECT_NEAR(v->dateValue(), seconds, 1e-6);
    edges.push_back(v);
  }
  // This is 2^31 - 1 seconds after the start of 2001, the last second that XML can express within
  // the range.
  ValueRef lastXmlSecond = decodeText(xmlDoc("<date>2069-01-19T03:14:07Z</date>"));
  ASSERT_TRUE(lastXmlSecond);
  edges.push_back(lastXmlSecond);
  for (const ValueRef& v : edges) {
    for (auto format : {pl::Format::Binary, pl::Format::Xml}) {
      std::vector<uint8_t> bytes;
      pl::Error err;
      ASSERT_TRUE(pl::encode(*v, format, bytes, &err)) << std::fixed << v->dateValue() << ": " << err.description;
      ValueRef back = pl::decode(bytes.data(), bytes.size());
      ASSERT_TRUE(back) << std::fixed << v->dateValue();
      // XML drops the fraction, so 2147483647.5 comes back as 2147483647, half a second off;
      // binary has to agree to the microsecond.
      EXPECT_NEAR(back->dateValue(), v->dateValue(), format == pl::Format::Binary ? 1e-6 : 1.0) << std::fixed
                                                                                                << v->dateValue();
    }
  }
  // Past them nothing encodes: at -2^31, or rounded up to 2^31 seconds.
  for (double seconds : {-2147483648.0, 2147483647.9999999}) {
    for (auto format : {pl::Format::Binary, pl::Format::Xml}) {
      std::vector<uint8_t> out;
      pl::Error err;
      EXPECT_FALSE(pl::encode(*Value::date(seconds), format, out, &err)) << std::fixed << seconds;
      EXPECT_EQ(err.code, pl::kErrorDateRange) << std::fixed << seconds;
    }
  }
}

// A binary array (or dictionary) of count distinct integers (keyed by
// distinct strings), with four-byte offsets and references.
std::vector<uint8_t> bigBinary(uint32_t count, bool dictionary) {
  std::vector<uint8_t> b = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  auto put32 = [&b](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
  };
  // The root, plus one object per value, plus one per key for a dictionary.
  const uint32_t objects = 1 + count * (dictionary ? 2 : 1);
  std::vector<uint32_t> offsets;
  offsets.push_back(static_cast<uint32_t>(b.size()));
  // The low four bits set to F mean that the count did not fit there and follows as an integer
  // object; 0x12 on the next line announces a four-byte one.
  b.push_back(dictionary ? 0xDF : 0xAF);
  b.push_back(0x12);
  put32(count);
  // A dictionary lists all its key references before its value references. Running straight from 1
  // upward is right because the loops below write all the keys first and then all the values.
  for (uint32_t r = 1; r < objects; ++r) put32(r);
  for (uint32_t i = 0; i < count; ++i) {
    if (dictionary) {
      offsets.push_back(static_cast<uint32_t>(b.size()));
      b.push_back(0x58);  // eight-character ASCII key
      // Spells the index as eight letters from a to p, one for each four bits, so the keys are
      // distinct and of equal length: 18 is 0x12 and gives "aaaaaabc".
      for (int shift = 28; shift >= 0; shift -= 4) b.push_back(static_cast<uint8_t>('a' + ((i >> shift) & 0xF)));
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    offsets.push_back(static_cast<uint32_t>(b.size()));
    b.push_back(0x12);
    put32(i);
  }
  const auto table = static_cast<uint32_t>(b.size());
  for (uint32_t o : offsets) put32(o);
  uint8_t trailer[32] = {};
  trailer[6] = 4;
  trailer[7] = 4;
  // Fills the low four bytes of the eight-byte object count; the next line does the same for the
  // table offset.
  for (int i = 0; i < 4; ++i) trailer[12 + i] = static_cast<uint8_t>(objects >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) trailer[28 + i] = static_cast<uint8_t>(table >> (24 - 8 * i));
  b.insert(b.end(), trailer, trailer + 32);
  return b;
}

// Decoding grows linearly: ten times the elements takes about ten times as
// long (quadratic would be a hundred; the bound allows for a loaded machine).
TEST(PlistDecode, TimeGrowsLinearlyWithElements) {
  // Room for the largest dictionary here, which has 1,000,001 objects counting keys, so that time
  // is measured and no limit steps in.
  const pl::Limits roomy{3'000'000, uint64_t{1} << 30};
  for (bool dictionary : {false, true}) {
    double seconds[3] = {};
    const uint32_t counts[3] = {5'000, 50'000, 500'000};
    for (int i = 0; i < 3; ++i) {
      const std::vector<uint8_t> bytes = bigBinary(counts[i], dictionary);
      seconds[i] = plat::testing::bestThreadCpuSeconds(i == 2 ? 2 : 3, [&] {
        pl::Error err;
        // A failed assertion below leaves just the lambda, so the failure is recorded while the
        // surrounding loop goes on.
        ValueRef v = pl::decode(bytes.data(), bytes.size(), &err, nullptr, roomy);
        ASSERT_TRUE(v) << err.description;
        ASSERT_EQ(dictionary ? v->entries().size() : v->elements().size(), counts[i]);
      });
    }
    std::printf("%s: %.4f s, %.4f s, %.4f s\n", dictionary ? "dictionary" : "array", seconds[0], seconds[1], seconds[2]);
    EXPECT_LT(seconds[2], 30 * seconds[1]) << (dictionary ? "dictionary " : "array ") << seconds[1] << " s, "
                                           << seconds[2] << " s";
    // The smallest run counts as at least a millisecond, so the bound never drops below 0.03 s and
    // timer noise on a very short run cannot fail the test.
    EXPECT_LT(seconds[1], 30 * std::max(seconds[0], 1e-3)) << seconds[0] << " s, " << seconds[1] << " s";
  }
}

// The codec's XML reader takes time quadratic in a dictionary's entries, so
// an XML dictionary's entries are bounded.
TEST(PlistDecode, XmlDictionariesAreBounded) {
  auto dictionary = [](size_t entries) {
    std::string body = "<dict>";
    for (size_t i = 0; i < entries; ++i) body += "<key>k" + std::to_string(i) + "</key><true/>";
    // The second dictionary makes the document's total one entry higher than the first one's
    // count. With 8192 in the first, the total of 8193 still decodes, which shows that the bound
    // applies to each dictionary and not to the document.
    return xmlDoc("<array>" + body + "</dict><dict><key>other</key><true/></dict></array>");
  };
  const std::string most = dictionary(8192);
  ValueRef v = decodeText(most);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->elements()[0]->entries().size(), 8192u);
  pl::Error err;
  EXPECT_FALSE(decodeText(dictionary(8193), &err));
  EXPECT_EQ(err.code, pl::kErrorTooLarge);
}

// The largest channel frame, at the default limits: refused at once when it
// holds too many values, decoded well within the daemon's 15 s heartbeat when
// it holds as many as allowed.
TEST(PlistDecode, LargestFrameDecodesWellWithinAHeartbeat) {
  constexpr size_t kFrame = size_t{16} << 20;
  // Each integer costs 13 bytes: a four-byte reference, a five-byte object and a four-byte offset.
  // Leaving out 16 of them frees 208 bytes, enough for the 50 bytes of magic, array header, root
  // offset and trailer.
  const std::vector<uint8_t> tooMany = bigBinary(static_cast<uint32_t>(kFrame / 13 - 16), false);
  ASSERT_LE(tooMany.size(), kFrame);
  double seconds = plat::testing::bestThreadCpuSeconds(1, [&] {
    pl::Error err;
    EXPECT_FALSE(pl::decode(tooMany.data(), tooMany.size(), &err));
    EXPECT_EQ(err.code, pl::kErrorTooLarge);
  });
  EXPECT_LT(seconds, 5.0);

  ValueRef full = Value::array();
  // The root array counts as one value itself, so this many strings reach the limit exactly.
  const size_t strings = pl::kMaxElements - 1;
  // Keeps 16 bytes per string for its leading digits, marker, length, reference and table offset;
  // the size assertion below confirms that this is enough.
  const size_t each = kFrame / strings - 16;
  // The number in front makes the strings differ, as the writer stores equal values once and the
  // frame would otherwise shrink to almost nothing.
  for (size_t i = 0; i < strings; ++i) full->append(Value::string(std::to_string(i) + std::string(each, 'x')));
  const std::vector<uint8_t> bytes = encodeOrDie(*full, pl::Format::Binary);
  ASSERT_LE(bytes.size(), kFrame);
  seconds = plat::testing::bestThreadCpuSeconds(1, [&] {
    ValueRef v = pl::decode(bytes.data(), bytes.size());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->elements().size(), strings);
  });
  EXPECT_LT(seconds, 5.0);
}

TEST(PlistDecode, BoundsExpandedBytes) {
  // One 64 KiB data object referred to n times.
  auto sharedData = [](size_t refs) {
    // An array with a two-byte count, followed by refs one-byte references that all name object 1,
    // the data. The count must therefore stay below 65536.
    std::vector<uint8_t> array = {0xAF, 0x11, static_cast<uint8_t>(refs >> 8), static_cast<uint8_t>(refs)};
    array.insert(array.end(), refs, 1);
    // A data object whose length follows as a four-byte integer, 0x00010000, which is 65536.
    std::vector<uint8_t> data = {0x4F, 0x12, 0x00, 0x01, 0x00, 0x00};
    data.resize(data.size() + 65536, 0xAB);
    std::vector<uint8_t> b = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    const size_t dataAt = b.size() + array.size();
    b.insert(b.end(), array.begin(), array.end());
    b.insert(b.end(), data.begin(), data.end());
    const size_t table = b.size();
    // The offset table: the array directly after the magic at 8, then the data object, in four
    // bytes each because the second offset can exceed one byte.
    for (size_t o : {size_t{8}, dataAt}) {
      for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(o >> shift));
    }
    uint8_t trailer[32] = {};
    trailer[6] = 4;
    trailer[7] = 1;
    trailer[15] = 2;
    for (int i = 0; i < 4; ++i) trailer[28 + i] = static_cast<uint8_t>(table >> (24 - 8 * i));
    b.insert(b.end(), trailer, trailer + 32);
    return b;
  };
  // Half as many references as the byte limit has room for, so the shared data is charged once per
  // reference and still fits.
  const std::vector<uint8_t> fits = sharedData(pl::kMaxExpandedBytes / 65536 / 2);
  ValueRef v = pl::decode(fits.data(), fits.size());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->elements().size(), pl::kMaxExpandedBytes / 65536 / 2);
  EXPECT_EQ(v->elements()[0]->bytes().size(), 65536u);

  // One reference more than the limit holds, so the data alone goes over it although the file
  // stores it once.
  const std::vector<uint8_t> bomb = sharedData(pl::kMaxExpandedBytes / 65536 + 1);
  pl::Error err;
  EXPECT_FALSE(pl::decode(bomb.data(), bomb.size(), &err));
  EXPECT_EQ(err.code, pl::kErrorTooLarge);

  // XML has no sharing; the bound holds all the same.
  const std::string xml = xmlDoc("<array><string>" + std::string(5000, 'x') + "</string><string>" +
                                 std::string(5000, 'y') + "</string></array>");
  err = {};
  EXPECT_FALSE(pl::decode(xml.data(), xml.size(), &err, nullptr, pl::Limits{100, 8000}));
  EXPECT_EQ(err.code, pl::kErrorTooLarge);
  // The two strings come to exactly 10000 bytes, so the byte limit is inclusive and the array
  // around them adds nothing to the sum.
  EXPECT_TRUE(pl::decode(xml.data(), xml.size(), nullptr, nullptr, pl::Limits{100, 10000}));
}

TEST(PlistDecode, XmlCommentsAndDoctypeAreSkipped) {
  // The comment holds an unmatched closing and opening tag; a scan that counted them would get the
  // nesting wrong and refuse this document.
  ValueRef v = decodeText(
      "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//x//DTD PLIST 1.0//EN\" \"x.dtd\">\n"
      "<plist version=\"1.0\"><!-- </dict> <array> --><dict><key>k</key><array/></dict></plist>");
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->entry("k")->is(Kind::Array));
}

class PlistFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "plist_test.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's writable buffer, and
    // tmpl holds the real path afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(PlistFile, ReadsBothFormatsAndReportsMissingAsEnoent) {
  for (pl::Format f : {pl::Format::Xml, pl::Format::Binary}) {
    std::vector<uint8_t> bytes = encodeOrDie(*sampleTree(), f);
    std::string p = (dir_ / "f.plist").string();
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before readFile opens it. The second format overwrites the first under the same name, which
    // leaves the content alone to tell them apart.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    ValueRef v = pl::readFile(p);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->equals(*sampleTree()));
  }
  pl::Error err;
  EXPECT_FALSE(pl::readFile((dir_ / "missing.plist").string(), &err));
  // Failures of the file system carry errno under their own domain, so a caller can tell a missing
  // file from a bad one.
  EXPECT_EQ(err.domain, "posix");
  EXPECT_EQ(err.code, ENOENT);

  std::ofstream((dir_ / "text.plist").string()) << "just text";
  err = {};
  EXPECT_FALSE(pl::readFile((dir_ / "text.plist").string(), &err));
  EXPECT_EQ(err.domain, "plat.plist");

  // A sparse file that claims a terabyte is refused unread.
  const std::string huge = (dir_ / "huge.plist").string();
  std::ofstream(huge) << "bplist00";
  // Extends the file to 2^40 bytes without writing them. It starts with a valid magic, so its size
  // has to be what gets it refused.
  ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 40), 0);
  err = {};
  EXPECT_FALSE(pl::readFile(huge, &err));
  EXPECT_EQ(err.domain, "plat.plist");
  EXPECT_EQ(err.code, pl::kErrorTooLarge);
}

}  // namespace

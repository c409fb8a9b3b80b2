/*
 * Values are written, read back through the codec's own reader and compared with the original, so
 * encoder and reader have to agree on the format. What a round trip cannot show, such as table
 * widths and shared strings, is read from the trailer at the end of the bytes. Refused values are
 * checked by their error code and by an output buffer that stays as it was.
 */
#include "platform/plist/BinaryWriter.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <string>

using plat::Kind;
using plat::Value;
using plat::ValueRef;
namespace pl = plat::plist;

namespace {

// EXPECT, since gtest's ASSERT macros cannot stand in a function that returns a value. After a
// refusal the test is marked failed and goes on with an empty vector.
std::vector<uint8_t> write(const Value& v) {
  std::vector<uint8_t> out;
  pl::Error err;
  EXPECT_TRUE(pl::BinaryWriter::write(v, out, &err)) << err.description;
  return out;
}

// Read back by the codec's own reader (plist::decode parses with it).
ValueRef readBack(const std::vector<uint8_t>& bytes) {
  pl::Error err;
  ValueRef v = pl::decode(bytes.data(), bytes.size(), &err);
  EXPECT_TRUE(v) << err.description;
  return v;
}

struct Trailer {
  unsigned offsetSize, refSize;
  uint64_t objects, top, tableOffset;
};

// The last 32 bytes: six of padding, the two widths at 6 and 7, then three 8-byte big-endian
// numbers. `b` must hold at least 32 bytes, or the unsigned subtraction wraps.
Trailer trailerOf(const std::vector<uint8_t>& b) {
  auto be = [&](size_t at, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | b[at + i];
    return v;
  };
  const size_t t = b.size() - 32;
  return {b[t + 6], b[t + 7], be(t + 8, 8), be(t + 16, 8), be(t + 24, 8)};
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(BinaryWriter, ScalarsAtEveryWidthReadBackByTheCodec) {
  // Pairs around each change of width: 255 takes one byte and 256 two, 0xFFFFFFFF still fits four,
  // 0x100000000 and the negative numbers take eight.
  const int64_t ints[] = {0, 1, 255, 256, 65535, 65536, 0xFFFFFFFFll, 0x100000000ll, -1, -256,
                          std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
  // A count of 14 still fits the marker's low nibble; 15 needs an integer object after it, which
  // itself grows to two bytes at 256 and four at 70000.
  const size_t dataLengths[] = {0, 1, 14, 15, 255, 256, 70000};
  const std::string strings[] = {"", "a", repeat("x", 14), repeat("y", 15), repeat("z", 300),
                                 "caf\xc3\xa9",                      // two-byte UTF-8
                                 "\xe2\x98\x83 snow",                // three-byte UTF-8
                                 "\xf0\x9f\x98\x80 surrogate pair",  // beyond the BMP
                                 repeat("\xe2\x82\xac", 20)};        // long UTF-16
  ValueRef values = Value::array();
  for (int64_t i : ints) values->append(Value::int64(i));
  values->append(Value::int16(-32768));
  values->append(Value::int32(2147483647));
  for (size_t n : dataLengths) values->append(Value::data(std::vector<uint8_t>(n, 0xA5)));
  for (const auto& s : strings) values->append(Value::string(s));
  for (double d : {0.0, -0.0, 0.1, 1e300, -2.5, std::numeric_limits<double>::infinity()})
    values->append(Value::float64(d));
  for (double d : {0.0, 12.25, 700000000.5, -1.75, -86400.25}) values->append(Value::date(d));
  values->append(Value::boolean(true));
  values->append(Value::boolean(false));
  for (const auto& root : values->elements()) {
    ValueRef back = readBack(write(*root));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->equals(*root)) << plat::kindName(root->kind()) << " " << root->str();
  }
  ValueRef all = readBack(write(*values));
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->equals(*values));
}

TEST(BinaryWriter, DictionariesKeysAndArchiveReferences) {
  ValueRef uid = Value::dictionary();
  uid->setEntry("CF$UID", Value::int64(300));
  ValueRef notUid = Value::dictionary();
  notUid->setEntry("CF$UID", Value::string("3"));  // not a number: a plain dictionary
  ValueRef root = Value::dictionary();
  root->setEntry("\xc3\xa9t\xc3\xa9", Value::int64(1));  // non-ASCII key
  root->setEntry(repeat("k", 40), Value::array());
  root->setEntry("ref", uid);
  root->setEntry("plain", notUid);
  root->setEntry("nested", Value::array({Value::dictionary(), Value::array({Value::string("deep")})}));
  const std::vector<uint8_t> bytes = write(*root);
  ValueRef back = readBack(bytes);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->equals(*root));

  // The reference is the encodings' UID, as the codec sees it.
  plist_t node = nullptr;
  // Parsed without plist::decode, which gives a UID back as a {"CF$UID": n} dictionary and so
  // would hide a plain dictionary written in its place.
  plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &node);
  ASSERT_TRUE(node);
  plist_t ref = plist_dict_get_item(node, "ref");
  ASSERT_EQ(plist_get_node_type(ref), PLIST_UID);
  uint64_t n = 0;
  plist_get_uid_val(ref, &n);
  EXPECT_EQ(n, 300u);
  EXPECT_EQ(plist_get_node_type(plist_dict_get_item(node, "plain")), PLIST_DICT);
  plist_free(node);
}

// The offset width follows where the last object starts, not the file's size. With three blobs of
// 8500000 bytes the array fills bytes 8 to 11 and each blob takes 8500006 with its marker and
// length, so the third starts at 17000024, past 16777215, and needs four bytes. Two blobs would
// stay at three.
TEST(BinaryWriter, ReferenceAndOffsetWidthsGrowWithTheTree) {
  struct Case {
    size_t elements;
    size_t dataBytes;
    unsigned refSize, offsetSize;
  } cases[] = {
      {10, 1, 1, 1},
      {300, 1, 2, 2},     // more than 255 objects
      {70000, 1, 3, 3},   // more than 65535 objects
      {2, 100000, 1, 3},  // an offset beyond 64 KiB
      {3, 8500000, 1, 4},   // an offset beyond 16 MiB
  };
  for (const auto& c : cases) {
    ValueRef root = Value::array();
    for (size_t i = 0; i < c.elements; ++i)
      root->append(Value::data(std::vector<uint8_t>(c.dataBytes, static_cast<uint8_t>(i))));
    const std::vector<uint8_t> bytes = write(*root);
    const Trailer t = trailerOf(bytes);
    EXPECT_EQ(t.refSize, c.refSize) << c.elements;
    EXPECT_EQ(t.offsetSize, c.offsetSize) << c.elements;
    // Fill bytes repeat after 256 elements, so this count also shows that equal data is not shared
    // as strings are.
    EXPECT_EQ(t.objects, c.elements + 1);
    EXPECT_EQ(t.top, 0u);
    ValueRef back = readBack(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->equals(*root)) << c.elements;
  }
}

// The two sizes lie on either side of the writer's limit of 32 strings. Key and value hold the
// same text, so sharing has to work across both roles: 3 texts give 1 + 60 + 3 = 64 objects, 200
// give 4201.
TEST(BinaryWriter, EqualStringsAndKeysAreWrittenOnce) {
  // Few distinct strings (linear search) and many (hash table), each used
  // as a value and as a key many times.
  for (size_t distinct : {3, 200}) {
    ValueRef root = Value::array();
    for (size_t round = 0; round < 20; ++round) {
      for (size_t i = 0; i < distinct; ++i) {
        ValueRef d = Value::dictionary();
        d->setEntry("name" + std::to_string(i), Value::string("name" + std::to_string(i)));
        root->append(d);
      }
    }
    const std::vector<uint8_t> bytes = write(*root);
    // The array, its dictionaries, and one object per distinct text.
    EXPECT_EQ(trailerOf(bytes).objects, 1 + 20 * distinct + distinct);
    ValueRef back = readBack(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->equals(*root));
  }
}

TEST(BinaryWriter, RefusalsLeaveTheOutputAlone) {
  ValueRef badKey = Value::dictionary();
  // The explicit length keeps the NUL inside the string; the bare literal would end at "a".
  badKey->setEntry(std::string("a\0b", 3), Value::int64(1));
  ValueRef invalidKey = Value::dictionary();
  invalidKey->setEntry("\xff\xfe", Value::int64(1));
  struct Case {
    ValueRef value;
    long code;
  } cases[] = {
      {Value::null(), pl::kErrorUnsupportedKind},
      {Value::array({Value::int64(1), Value::set({})}), pl::kErrorUnsupportedKind},
      {Value::string(std::string("a\0b", 3)), pl::kErrorNulInString},
      {badKey, pl::kErrorNulInString},
      {invalidKey, pl::kErrorInvalidUtf8},
      {Value::date(-2147483648.0), pl::kErrorDateRange},
      {Value::date(std::numeric_limits<double>::infinity()), pl::kErrorDateRange},
  };
  for (const auto& c : cases) {
    // Filled beforehand, so that clearing or resizing `out` before the whole tree is accepted
    // would show.
    std::vector<uint8_t> out{7, 7};
    pl::Error err;
    EXPECT_FALSE(pl::BinaryWriter::write(*c.value, out, &err));
    EXPECT_EQ(err.code, c.code) << err.description;
    EXPECT_EQ(err.domain, "plat.plist");
    EXPECT_EQ(out, (std::vector<uint8_t>{7, 7}));
  }
}

// A buffer written before, larger or smaller, holds the new list alone.
TEST(BinaryWriter, AReusedBufferHoldsOnlyTheNewList) {
  ValueRef big = Value::dictionary();
  big->setEntry("blob", Value::data(std::vector<uint8_t>(5000, 0xAB)));
  ValueRef small = Value::dictionary();
  small->setEntry("n", Value::int32(3));
  std::vector<uint8_t> out;
  // The order makes the buffer both shrink and grow; bytes left from the larger list would differ
  // from a fresh `write`.
  for (const ValueRef& v : {big, small, big, small}) {
    ASSERT_TRUE(pl::BinaryWriter::write(*v, out));
    EXPECT_EQ(out, write(*v));
    EXPECT_TRUE(readBack(out)->equals(*v));
  }
}

}  // namespace

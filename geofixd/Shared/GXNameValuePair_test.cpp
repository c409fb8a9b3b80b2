/*
 * Checks a keyed property-list store through its public calls: typed reads and writes, array
 * elements, merging, files and printed text. Tests share a fixture that supplies a temporary
 * platform root, and two subclasses of the store, one counting change notifications and one
 * keeping its values in another dictionary. Failure tests first put a known value in place, then
 * open a log capture, make the failing calls, and check both the messages and what is left in the
 * store. Expected kinds in messages are built from the Kind enumerators, so renumbering them does
 * not break the tests.
 */
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/GXNameValuePair.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "geofixd/Shared/GXLogInterface.h"
#include "platform/plist/Plist.h"
#include "platform/testing/ScopedPlatformRoot.h"

using plat::Kind;
using plat::Value;
using plat::ValueRef;
using ::testing::HasSubstr;

namespace {

class NameValuePairTest : public ::testing::Test {
 protected:
  
  std::string path(const std::string& name) const { return root_ + "/" + name; }

  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the caller loads it.
  static void writeFile(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, so callers compare contents instead of
  // checking for an error.
  static std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Must stay declared before root_, which is initialised from it; members are built in
  // declaration order.
  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root_ = platformRoot_.root();
};

// Counts change notifications.
class CountingStore : public GXNameValuePair {
 public:
  using GXNameValuePair::GXNameValuePair;
  // Calls made while the base constructor runs do not reach this override, so changes counts only
  // what happens after construction.
  void dataChanged() override { ++changes; }
  // Tests set this back to 0 after their own set-up calls, since those count too.
  int changes = 0;
};

// Builds an array of Int32 values, the width that set and insert give a plain int, for use as
// input and as the expected side of equals.
ValueRef numbers(std::initializer_list<int> values) {
  ValueRef a = Value::array();
  for (int v : values) a->append(Value::int32(v));
  return a;
}

// --- Conversion table ---

struct GetCase {
  // Used as the trace label, so a failing row can be told from the others.
  const char* what;
  // A factory and not a value: the object is made when its row runs, so rows share nothing.
  std::function<ValueRef()> stored;
  std::function<void(const GXNameValuePair&)> check;
};

// Builds a check that reads key k at index -1 and compares both the result and the output. The
// initial value tells a failed read that leaves the output alone from one that still writes:
// reads<int>(false, 9, 2) expects failure with 2 written, while reads<uint32_t>(false, 9, 9)
// expects 9 to survive.
template <typename T>
std::function<void(const GXNameValuePair&)> reads(bool ok, T initial, T expected) {
  // Captures by copy, because the returned function runs after the arguments of reads are gone.
  return [=](const GXNameValuePair& nvp) {
    T out = initial;
    EXPECT_EQ(nvp.get("k", out, -1), ok);
    EXPECT_EQ(out, expected);
  };
}

// Pins which conversions succeed, which fail and which write in spite of failing. Callers may
// depend on the last group, so a change that stops writing on failure is a change of behaviour.
// Booleans convert to integers but not to floating point, and strings and dates do not convert to
// numbers.
TEST_F(NameValuePairTest, GettersConvertByTheTable) {
  // Unsigned reads keep the low bits: 70000 - 65536 = 4464 as uint16_t, and 2^32 + 5 gives 5 as
  // uint32_t. A uint16_t read still fails for 2^31, which does not fit a signed 32-bit integer.
  // 2^53 + 1 has no exact double, so that read writes 9007199254740992 and reports failure.
  const std::vector<GetCase> cases = {
      {"-1 as uint16_t takes the low bits", [] { return Value::int32(-1); }, reads<uint16_t>(true, 0, 65535)},
      {"-1 as uint32_t takes the low bits", [] { return Value::int32(-1); },
       reads<uint32_t>(true, 0, 4294967295u)},
      {"70000 as uint16_t", [] { return Value::int64(70000); }, reads<uint16_t>(true, 0, 4464)},
      {"2^32+5 as uint32_t", [] { return Value::int64((1LL << 32) + 5); }, reads<uint32_t>(true, 0, 5)},
      {"2^31 as uint16_t is lossy at 32 bits", [] { return Value::int64(1LL << 31); },
       reads<uint16_t>(false, 9, 9)},
      {"2.5 as int fails but writes", [] { return Value::float64(2.5); }, reads<int>(false, 9, 2)},
      {"2.5 as short fails but writes", [] { return Value::float64(2.5); }, reads<short>(false, 9, 2)},
      {"2.5 as long fails but writes", [] { return Value::float64(2.5); }, reads<long>(false, 9, 2)},
      {"2.5 as long long fails but writes", [] { return Value::float64(2.5); },
       reads<long long>(false, 9, 2)},
      {"2.5 as uint32_t leaves the output", [] { return Value::float64(2.5); }, reads<uint32_t>(false, 9, 9)},
      {"2.5 as uint16_t leaves the output", [] { return Value::float64(2.5); }, reads<uint16_t>(false, 9, 9)},
      {"40000 as short is lossy", [] { return Value::int32(40000); },
       [](const GXNameValuePair& nvp) {
         // 40000 is above the largest short, 32767. The test requires that something was written
         // but does not fix the value.
         short s = 9;
         EXPECT_FALSE(nvp.get("k", s, -1));
         EXPECT_NE(s, 9);
       }},
      {"2^53+1 as double fails but writes", [] { return Value::int64((1LL << 53) + 1); },
       reads<double>(false, 9.0, 9007199254740992.0)},
      {"3.0 as int is exact", [] { return Value::float64(3.0); }, reads<int>(true, 0, 3)},
      {"2.5 as double", [] { return Value::float64(2.5); }, reads<double>(true, 0, 2.5)},
      {"2.5 as float", [] { return Value::float64(2.5); }, reads<float>(true, 0, 2.5f)},
      {"int16 as double", [] { return Value::int16(-7); }, reads<double>(true, 0, -7.0)},
      {"true as int", [] { return Value::boolean(true); }, reads<int>(true, 0, 1)},
      {"true as uint16_t", [] { return Value::boolean(true); }, reads<uint16_t>(true, 0, 1)},
      {"false as long", [] { return Value::boolean(false); }, reads<long>(true, 5, 0)},
      {"true as double is a kind mismatch", [] { return Value::boolean(true); }, reads<double>(false, 9, 9)},
      {"true as float is a kind mismatch", [] { return Value::boolean(true); }, reads<float>(false, 9, 9)},
      {"0 as bool", [] { return Value::int32(0); }, reads<bool>(true, true, false)},
      {"0.5 as bool", [] { return Value::float64(0.5); }, reads<bool>(true, false, true)},
      {"string as bool", [] { return Value::string("1"); }, reads<bool>(false, true, true)},
      {"string as int", [] { return Value::string("1"); }, reads<int>(false, 9, 9)},
      {"date as int", [] { return Value::date(5); }, reads<int>(false, 9, 9)},
      {"string as std::string", [] { return Value::string("h\xC3\xA9"); },
       reads<std::string>(true, "", "h\xC3\xA9")},
      {"number as std::string empties the output", [] { return Value::int32(4); },
       reads<std::string>(false, "old", "")},
      {"data as std::string is base64", [] { return Value::data("foobar", 6); },
       reads<std::string>(true, "", "Zm9vYmFy")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GXNameValuePair nvp;
    // Asserted, because a refused set would make the check report a missing key instead of a wrong
    // conversion.
    ASSERT_TRUE(nvp.set("k", c.stored()));
    c.check(nvp);
  }
}

// Unsigned values go into a wider signed number, so they do not turn negative: 65535 does not fit
// Int16 and is kept as Int32, and 4294967295 does not fit Int32 and is kept as Int64.
TEST_F(NameValuePairTest, SettersStoreTheirWidths) {
  GXNameValuePair nvp;
  nvp.set("u16", uint16_t{65535});
  nvp.set("s", short{-3});
  nvp.set("u32", uint32_t{4294967295u});
  nvp.set("i64", int64_t{-5});
  nvp.set("ll", -6LL);
  nvp.set("i", 7);
  nvp.set("l", 8L);
  nvp.set("d", 1.5);
  nvp.set("b", true);
  nvp.set("c", "text");
  // The explicit length 5 puts a zero byte inside the string; a plain literal would already end
  // there.
  nvp.set("str", std::string("ab\0cd", 5));

  struct Expect {
    const char* key;
    Kind kind;
    Value::Width width;
  };
  // The boolean and the strings are left out of this table because width is compared for numbers
  // only; they are checked further down.
  for (const Expect& e : {Expect{"u16", Kind::Number, Value::Width::Int32}, {"s", Kind::Number, Value::Width::Int16},
                          {"u32", Kind::Number, Value::Width::Int64}, {"i64", Kind::Number, Value::Width::Int64},
                          {"ll", Kind::Number, Value::Width::Int64}, {"i", Kind::Number, Value::Width::Int32},
                          {"l", Kind::Number, Value::Width::Int64}, {"d", Kind::Number, Value::Width::Float64}}) {
    SCOPED_TRACE(e.key);
    ValueRef v = nvp.getDictionary()->entry(e.key);
    // Stops the test before the null reference would be used.
    ASSERT_TRUE(v);
    EXPECT_EQ(v->kind(), e.kind);
    EXPECT_EQ(v->width(), e.width);
  }
  // A 64-bit output shows the sign: had 65535 been stored in 16 signed bits, it would come back as
  // -1.
  int64_t big = 0;
  EXPECT_TRUE(nvp.get("u16", big, -1));
  EXPECT_EQ(big, 65535);  // zero-extended
  EXPECT_TRUE(nvp.get("u32", big, -1));
  EXPECT_EQ(big, 4294967295LL);
  EXPECT_TRUE(nvp.getDictionary()->entry("b")->is(Kind::Boolean));
  EXPECT_EQ(nvp.getDictionary()->entry("c")->str(), "text");
  EXPECT_EQ(nvp.getDictionary()->entry("str")->str(), "ab");  // up to the first zero byte
}

TEST_F(NameValuePairTest, ValuesThatCannotBeMadeAreRefused) {
  GXNameValuePair nvp;
  // This value must survive the refused calls below; the end of the test reads it back as 1 and
  // counts a single key.
  nvp.set("k", 1);
  GXLogCapture log;
  // The byte 0xff cannot occur in UTF-8, and 0xc3 on the next line begins a two-byte sequence
  // whose second byte is absent.
  EXPECT_FALSE(nvp.set("k", "\xff\xfe"));
  EXPECT_FALSE(nvp.set("k", std::string("\xc3")));
  EXPECT_FALSE(nvp.insert("k", "\xff"));
  EXPECT_FALSE(nvp.set("k", ValueRef()));
  EXPECT_FALSE(nvp.set("k", Value::null()));
  // The wrapper type promises a string but holds a number, so the store has to look at the kind of
  // the value itself.
  EXPECT_FALSE(nvp.set("k", GXZfString{Value::int32(1)}));
  // A key that is not valid UTF-8 is refused on writing and counts as absent on reading: hasKey is
  // false and count gives -1, as for an absent key.
  EXPECT_FALSE(nvp.set("bad\xff", 1));
  EXPECT_FALSE(nvp.hasKey("bad\xff"));
  EXPECT_EQ(nvp.count("bad\xff"), -1);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("could not create zf type for key k"));
  EXPECT_THAT(text, HasSubstr("could not create zf type for key bad"));
  int out = 0;
  EXPECT_TRUE(nvp.get("k", out, -1));
  EXPECT_EQ(out, 1);
  EXPECT_EQ(nvp.count(), 1);
}

// Each failed read below takes a different output type, as the wording of the message depends on
// it: some forms name the key, some name both kinds, and one names only the kind that was found.
TEST_F(NameValuePairTest, ConversionErrorsAreReported) {
  GXNameValuePair nvp;
  nvp.set("b", true);
  nvp.set("f", 2.5);
  nvp.set("n", 4);
  GXLogCapture log;
  double d = 0;
  EXPECT_FALSE(nvp.get("b", d, -1));
  int i = 0;
  // 2.5 is a number, so the kinds agree and the loss of the fraction is what fails; this gives the
  // message about the value, not the one about type IDs.
  EXPECT_FALSE(nvp.get("f", i, -1));
  std::string s;
  EXPECT_FALSE(nvp.get("n", s, -1));
  GXZfString zs;
  EXPECT_FALSE(nvp.get("n", zs, -1));
  const char* bytes = nullptr;
  unsigned int length = 0;
  EXPECT_FALSE(nvp.get("n", bytes, length, -1));
  GXNameValuePair sub;
  EXPECT_FALSE(nvp.get("n", sub, -1));
  GXZfArray array;
  EXPECT_FALSE(nvp.get(std::string("n"), array));
  const std::string text = log.text();
  // Messages print a kind as an unsigned integer, hence the cast before converting to text.
  const auto number = std::to_string(static_cast<unsigned long>(Kind::Number));
  EXPECT_THAT(text, HasSubstr("type IDs do not match - " + std::to_string(Value::boolean(true)->kindId()) + " vs " +
                              number));
  EXPECT_THAT(text, HasSubstr("could not get value"));
  // The newline directly after the number separates this form from those that go on with "vs" and
  // a second kind.
  EXPECT_THAT(text, HasSubstr("type IDs do not match - " + number + "\n"));
  EXPECT_THAT(text, HasSubstr("type IDs do not match for key n - " + number + " vs " +
                              std::to_string(static_cast<unsigned long>(Kind::String))));
  EXPECT_THAT(text, HasSubstr("type IDs do not match - " + number + " vs " +
                              std::to_string(static_cast<unsigned long>(Kind::Data))));
  EXPECT_THAT(text, HasSubstr("type IDs do not match - " + number + " vs " +
                              std::to_string(static_cast<unsigned long>(Kind::Dictionary))));
  EXPECT_THAT(text, HasSubstr("type IDs do not match for key n - " + number + " vs " +
                              std::to_string(static_cast<unsigned long>(Kind::Array))));
}

// --- Indexes ---

TEST_F(NameValuePairTest, IndexesAddressArrayElements) {
  // One array, one scalar and one empty array cover the ways an index is resolved.
  GXNameValuePair nvp;
  nvp.set("a", numbers({10, 20, 30}));
  nvp.set("one", 5);
  nvp.set("empty", Value::array());
  int out = 0;
  // On an array, -1 reads the first element, here 10.
  EXPECT_TRUE(nvp.get("a", out, -1));
  EXPECT_EQ(out, 10);
  EXPECT_TRUE(nvp.get("a", out, 2));
  EXPECT_EQ(out, 30);
  // A scalar answers to index 0 as well as -1; index 1 is refused below.
  EXPECT_TRUE(nvp.get("one", out, 0));
  EXPECT_EQ(out, 5);
  EXPECT_FALSE(nvp.get("missing", out, -1));

  GXLogCapture log;
  EXPECT_FALSE(nvp.get("a", out, 3));
  EXPECT_FALSE(nvp.get("one", out, 1));
  // In an empty array -1 is resolved to element 0 first, which is why the message says 0 of 0.
  EXPECT_FALSE(nvp.get("empty", out, -1));
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("specified index is out of range for key a (3 of 3)"));
  EXPECT_THAT(text, HasSubstr("specified index 1 not applicable to type " +
                              std::to_string(static_cast<unsigned long>(Kind::Number)) + " for key one"));
  EXPECT_THAT(text, HasSubstr("specified index is out of range for key empty (0 of 0)"));
}

// The getters for wrappers, raw bytes and references hand out the stored object and not a copy, so
// the tests compare pointers. A caller that changes such an object changes the store.
TEST_F(NameValuePairTest, SharedGettersHandOutTheStoredObject) {
  GXNameValuePair nvp;
  nvp.set("s", GXZfString{Value::string("x")});
  nvp.set("d", Value::data("\x01\x02\x03", 3));
  nvp.set("a", numbers({1, 2}));

  GXZfString s;
  ASSERT_TRUE(nvp.get("s", s, -1));
  EXPECT_EQ(s.ref, nvp.getDictionary()->entry("s"));
  const char* bytes = nullptr;
  unsigned int length = 0;
  // The pointer leads into the buffer of the stored value and holds no reference, so it is good
  // only while that value lives.
  ASSERT_TRUE(nvp.get("d", bytes, length, -1));
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(static_cast<const void*>(bytes), nvp.getDictionary()->entry("d")->bytes().data());
  GXZfArray a;
  ASSERT_TRUE(nvp.get(std::string("a"), a));
  EXPECT_EQ(a.ref, nvp.getDictionary()->entry("a"));
  ValueRef v;
  ASSERT_TRUE(nvp.get("a", v, 1));
  // Index 1 yields the very element held in the array, not an equal one.
  EXPECT_EQ(v, a.ref->elements()[1]);

  // The caller's reference outlives the key.
  nvp.remove("s", -1);
  EXPECT_EQ(s.ref->str(), "x");
}

// --- Insert, remove, count ---

TEST_F(NameValuePairTest, InsertGathersValuesIntoAnArray) {
  GXNameValuePair nvp;
  // A first insert stores the bare value. Only a second one turns the entry into an array, so
  // readers must handle both shapes.
  EXPECT_TRUE(nvp.insert("k", 7));
  EXPECT_EQ(nvp.count("k"), 1);
  EXPECT_TRUE(nvp.getDictionary()->entry("k")->is(Kind::Number));
  EXPECT_TRUE(nvp.insert("k", 8));
  EXPECT_EQ(nvp.count("k"), 2);
  // An inserted array is spread out, not nested: {7, 8} and {3, 4} give four elements, not three.
  EXPECT_TRUE(nvp.insert("k", numbers({3, 4})));
  EXPECT_TRUE(nvp.getDictionary()->entry("k")->equals(*numbers({7, 8, 3, 4})));

  // Gathering an array into itself appends a snapshot of its elements.
  GXZfArray whole;
  ASSERT_TRUE(nvp.get(std::string("k"), whole));
  // whole.ref is the stored array itself. Its four elements are appended once, giving 8; reading
  // the source while it grows would not end there.
  nvp.insert("k", whole.ref);
  EXPECT_EQ(nvp.count("k"), 8);

  // An unchangeable array under the key is replaced by a gathered copy.
  ValueRef frozen = numbers({1});
  // Freezing makes the array unchangeable, so the insert has to build a new one under the key, and
  // frozen keeps its single element.
  frozen->freeze();
  nvp.set("f", frozen);
  nvp.insert("f", 2);
  EXPECT_TRUE(nvp.getDictionary()->entry("f")->equals(*numbers({1, 2})));
  EXPECT_EQ(frozen->size(), 1u);
}

TEST_F(NameValuePairTest, RemoveByIndex) {
  CountingStore nvp;
  nvp.set("one", 1);
  nvp.set("pair", numbers({1, 2}));
  nvp.set("single", numbers({9}));

  // A scalar counts as its own element 0, so removing that index removes the key.
  nvp.remove("one", 0);
  EXPECT_FALSE(nvp.hasKey("one"));
  nvp.remove("pair", 1);
  EXPECT_TRUE(nvp.getDictionary()->entry("pair")->equals(*numbers({1})));
  // Removing the last element leaves an empty array behind and the key in place, unlike the scalar
  // case above.
  nvp.remove("single", 0);
  EXPECT_TRUE(nvp.hasKey("single"));
  EXPECT_TRUE(nvp.isEmpty("single"));
  EXPECT_EQ(nvp.count("single"), 0);

  nvp.set("two", 2);
  GXLogCapture log;
  // pair is down to one element by now, so index 1 is out of range; two is a scalar and has only
  // index 0. Both calls must log and change nothing.
  nvp.remove("pair", 1);
  nvp.remove("two", 1);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("key pair does not have element 1 in array of size 1"));
  EXPECT_THAT(text, HasSubstr("key two does not have element 1 in non-array type " +
                              std::to_string(static_cast<unsigned long>(Kind::Number))));
  EXPECT_EQ(nvp.count("pair"), 1);
  EXPECT_TRUE(nvp.hasKey("two"));

  // Index -1 removes the whole key and runs the hook even for an absent key;
  // a positive index on an absent key does nothing at all.
  int before = nvp.changes;
  // before was read just above, so the expected step of one is this call's notification alone.
  nvp.remove("absent", -1);
  EXPECT_EQ(nvp.changes, before + 1);
  nvp.remove("absent", 0);
  EXPECT_EQ(nvp.changes, before + 1);
}

TEST_F(NameValuePairTest, CountsAndEmptiness) {
  GXNameValuePair nvp;
  EXPECT_TRUE(nvp.isEmpty());
  // -1 means the key is absent, while 0 means it is present with an empty array; isEmpty is true
  // for both.
  EXPECT_EQ(nvp.count("absent"), -1);
  EXPECT_TRUE(nvp.isEmpty("absent"));
  nvp.set("a", 1);
  nvp.set(std::string("b"), numbers({1, 2, 3}));
  // Without a key, count gives the number of keys: 2 here, although b holds three elements.
  EXPECT_EQ(nvp.count(), 2);
  EXPECT_FALSE(nvp.isEmpty());
  EXPECT_EQ(nvp.count(std::string("b")), 3);
  // The stale entry shows that getKeys replaces the contents of the vector and does not append.
  std::vector<std::string> keys = {"stale"};
  EXPECT_TRUE(nvp.getKeys(keys));
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
  nvp.clear();
  EXPECT_TRUE(nvp.isEmpty());
}

// --- Storage through the internal operations ---

// A store that keeps its values elsewhere, as preferences do.
class RedirectedStore : public GXNameValuePair {
 public:
  // Takes the place of the base class's dictionary. An override that fell back to the base would
  // leave values there, and the test below checks that it stays empty.
  ValueRef elsewhere = Value::dictionary();
  int changes = 0;
  void dataChanged() override { ++changes; }
  int countInternal() const override { return static_cast<int>(elsewhere->size()); }
  // The replacing override has to call dataChanged itself, as do removeInternal and setInternal;
  // otherwise changes would stay 0.
  void clearInternal() override {
    elsewhere = Value::dictionary();
    dataChanged();
  }
  void removeInternal(const std::string& key) override {
    elsewhere->removeEntry(key);
    dataChanged();
  }
  void setInternal(const std::string& key, const ValueRef& value) override {
    elsewhere->setEntry(key, value);
    dataChanged();
  }
  // Writes out only when the key is present, so a failed lookup leaves the caller's reference as
  // it was.
  bool getInternal(const std::string& key, ValueRef& out) const override {
    ValueRef v = elsewhere->entry(key);
    if (v) out = v;
    return v != nullptr;
  }
  bool containsInternal(const std::string& key) const override { return elsewhere->entry(key) != nullptr; }
};

// Runs set, insert, merge, get, count, remove and clear on a redirected store. If one of them went
// to the base dictionary directly, its result would not appear in elsewhere.
TEST_F(NameValuePairTest, TypedOperationsGoThroughTheInternalOperations) {
  RedirectedStore nvp;
  EXPECT_TRUE(nvp.set("a", 1));
  EXPECT_TRUE(nvp.insert("a", 2));
  EXPECT_TRUE(nvp.insert("b", std::string("x")));
  GXNameValuePair other;
  other.set("a", 3);
  other.set("c", true);
  // With false, a's 3 joins the {1, 2} already there, and c, which is new, is stored as it is.
  nvp.merge(other, false);

  EXPECT_EQ(nvp.getDictionary()->size(), 0u);  // the base dictionary stays unused
  EXPECT_TRUE(nvp.elsewhere->entry("a")->equals(*numbers({1, 2, 3})));
  int i = 0;
  EXPECT_TRUE(nvp.get("a", i, 2));
  EXPECT_EQ(i, 3);
  EXPECT_TRUE(nvp.hasKey("c"));
  EXPECT_EQ(nvp.count(), 3);
  EXPECT_EQ(nvp.count("a"), 3);
  nvp.remove("a", 0);
  // Removing element 0 of {1, 2, 3} leaves two; this also goes through the overrides, since the
  // array lives in elsewhere.
  EXPECT_EQ(nvp.count("a"), 2);
  nvp.remove("b", -1);
  EXPECT_FALSE(nvp.hasKey("b"));
  EXPECT_GT(nvp.changes, 0);
  nvp.clear();
  EXPECT_TRUE(nvp.isEmpty());
}

// --- Copies, adoption, merge ---

TEST_F(NameValuePairTest, CopiesAreTopLevel) {
  // A copy has its own dictionary but shares the values in it. Replacing an entry in the copy is
  // therefore not seen by the source, while changing a shared array is.
  GXNameValuePair a;
  a.set("n", 1);
  a.set("list", numbers({1}));

  GXNameValuePair b(a);
  // Puts a new number into b's dictionary; a still reads 1.
  b.set("n", 2);
  b.insert("list", 2);  // the shared array is extended in place
  int n = 0;
  a.get("n", n, -1);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(a.count("list"), 2);

  GXNameValuePair c;
  c.set("x", 1);
  c = a;
  EXPECT_FALSE(c.hasKey("x"));
  EXPECT_TRUE(c.hasKey("n"));
  GXNameValuePair& alias = c;
  // Assigning a store to itself must keep both keys; clearing the target before reading the source
  // would lose them.
  c = alias;
  EXPECT_EQ(c.count(), 2);
}

TEST_F(NameValuePairTest, AdoptingSharesAndCopyingDoesNot) {
  ValueRef dict = Value::dictionary();
  // Construction from a reference adopts the dictionary: writes through the store show up in dict,
  // and entries added to dict show up in the store.
  GXNameValuePair adopted(dict);
  adopted.set("k", 1);
  EXPECT_TRUE(dict->entry("k"));
  dict->setEntry("j", Value::int32(2));
  EXPECT_TRUE(adopted.hasKey("j"));

  // Construction from the value itself, not a reference, copies the dictionary, so z does not
  // reach dict.
  GXNameValuePair copied(*dict);
  copied.set("z", 1);
  EXPECT_FALSE(dict->entry("z"));

  ValueRef frozen = Value::dictionary();
  frozen->setEntry("f", Value::int32(1));
  frozen->freeze();
  // A frozen dictionary cannot take writes, so the store works on a changeable copy; f is carried
  // over and g stays out of the original.
  GXNameValuePair fromFrozen(frozen);
  EXPECT_TRUE(fromFrozen.set("g", 2));
  EXPECT_TRUE(fromFrozen.hasKey("f"));
  EXPECT_FALSE(frozen->entry("g"));

  // A root that is not a dictionary is not adopted, and the store starts empty.
  GXNameValuePair fromArray(numbers({1}));
  EXPECT_TRUE(fromArray.isEmpty());
}

TEST_F(NameValuePairTest, NestedStores) {
  GXNameValuePair inner;
  inner.set("x", 1);
  GXNameValuePair outer;
  // Storing a store keeps a frozen snapshot: y, set on inner afterwards, does not reach it, and
  // the size stays 1.
  EXPECT_TRUE(outer.set("inner", inner));
  ValueRef stored = outer.getDictionary()->entry("inner");
  EXPECT_TRUE(stored->isFrozen());
  inner.set("y", 2);
  EXPECT_EQ(stored->size(), 1u);

  CountingStore out;
  out.set("stale", 1);
  // The set above has already notified once, so the counter is reset to isolate the get.
  out.changes = 0;
  // Reading a nested store replaces the whole contents of out, notifies it, and gives it a
  // dictionary of its own that can be changed.
  ASSERT_TRUE(outer.get("inner", out, -1));
  EXPECT_FALSE(out.hasKey("stale"));
  EXPECT_TRUE(out.hasKey("x"));
  EXPECT_GE(out.changes, 1);
  EXPECT_TRUE(out.set("more", 1));  // the copy is changeable
  EXPECT_EQ(stored->size(), 1u);
}

TEST_F(NameValuePairTest, MergeReplacesOrAccumulates) {
  GXNameValuePair here;
  here.set("k", 1);
  here.set("only", 5);
  GXNameValuePair there;
  there.set("k", 2);
  there.set("new", 3);

  // Works on a copy so that here is still {k: 1, only: 5} for the accumulating case below.
  GXNameValuePair replaced(here);
  replaced.merge(there, true);
  int k = 0;
  replaced.get("k", k, -1);
  EXPECT_EQ(k, 2);
  // The keys are k, only and new.
  EXPECT_EQ(replaced.count(), 3);

  // This constructor adopts the dictionary it is given, so a copy is passed to keep here
  // unchanged.
  CountingStore accumulated(here.getDictionary()->copy());
  accumulated.merge(there, false);
  EXPECT_TRUE(accumulated.getDictionary()->entry("k")->equals(*numbers({1, 2})));
  EXPECT_GE(accumulated.changes, 1);

  // k holds {1, 2} and gathers its own two elements, giving four. The merge must cope with source
  // and target being the same store.
  accumulated.merge(accumulated, false);  // a store merged into itself
  EXPECT_EQ(accumulated.count("k"), 4);
}

// --- Property-list data and files ---

GXNameValuePair everyKind() {
  // One entry for each kind the file tests expect to survive a round trip. A Set is absent, as it
  // has no property-list form and would make saving fail.
  GXNameValuePair nvp;
  nvp.set("bool", true);
  nvp.set("short", short{-3});
  nvp.set("int", 70000);
  // 2^40 needs more than 32 bits, so a writer that narrows integers would fail the comparison.
  nvp.set("long", 1LL << 40);
  nvp.set("double", 0.25);
  nvp.set("string", "gr\xC3\xBC\xC3\x9F");
  // The zero byte at the start shows that the length is used and not a terminator.
  nvp.set("data", Value::data("\x00\x01\xff", 3));
  nvp.set("date", Value::date(700000000.0));
  GXNameValuePair inner;
  inner.set("x", 1);
  nvp.set("inner", inner);
  nvp.insert("list", 1);
  nvp.insert("list", std::string("two"));
  return nvp;
}

TEST_F(NameValuePairTest, FilesRoundTrip) {
  const GXNameValuePair original = everyKind();
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "xml");
    // A fresh copy per format, because saving is not a const call on the shared original.
    GXNameValuePair nvp = original;
    const std::string p = path(binary ? "b.plist" : "x.plist");
    ASSERT_TRUE(binary ? nvp.saveToBinaryFile(p.c_str(), kGXNVPDataProtectionComplete) : nvp.saveToFile(p.c_str()));
    const std::string bytes = readFile(p);
    // rfind with position 0 can match only at the start, so this tests the prefix and with it the
    // format written.
    EXPECT_EQ(bytes.rfind(binary ? "bplist00" : "<?xml", 0), 0u);

    CountingStore loaded;
    loaded.set("stale", 1);
    ASSERT_TRUE(loaded.loadFromFile(p.c_str()));
    EXPECT_GE(loaded.changes, 1);
    EXPECT_FALSE(loaded.hasKey("stale"));
    // equals compares the trees by content, so kinds and nested containers have to come back as
    // well as the keys.
    EXPECT_TRUE(loaded.getDictionary()->equals(*original.getDictionary()));

    // Loaded containers are changeable: the array is extended in place.
    ValueRef list = loaded.getDictionary()->entry("list");
    loaded.insert("list", 3);
    // Comparing references tests identity: the insert must have extended the loaded array and not
    // put a new one in its place.
    EXPECT_EQ(loaded.getDictionary()->entry("list"), list);
    EXPECT_EQ(list->size(), 3u);
  }
}

TEST_F(NameValuePairTest, SerializeAndDeserialize) {
  GXNameValuePair nvp = everyKind();
  std::vector<uint8_t> xml, binary;
  ASSERT_TRUE(nvp.serialize(xml));
  ASSERT_TRUE(nvp.serializeBinary(binary));
  for (const auto* data : {&xml, &binary}) {
    GXNameValuePair back;
    ASSERT_TRUE(back.deserialize(*data));
    EXPECT_TRUE(back.getDictionary()->equals(*nvp.getDictionary()));
  }

  GXNameValuePair kept;
  kept.set("keep", 1);
  // A well-formed property list whose root is an array. It decodes, so it reaches the check for a
  // dictionary that the malformed bytes do not.
  std::vector<uint8_t> arrayRoot;
  ASSERT_TRUE(plat::plist::encode(*numbers({1}), plat::plist::Format::Binary, arrayRoot));
  GXLogCapture log;
  EXPECT_FALSE(kept.deserialize({'n', 'o', 'p', 'e'}));
  EXPECT_FALSE(kept.deserialize(arrayRoot));
  EXPECT_FALSE(kept.deserialize({}));
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("could not create intermediate property list - "));
  EXPECT_THAT(text, HasSubstr("not a dictionary"));
  // A failed decode must leave the old contents alone; the store is replaced only after the new
  // root has been accepted.
  EXPECT_TRUE(kept.hasKey("keep"));
  EXPECT_EQ(kept.count(), 1);
}

TEST_F(NameValuePairTest, MissingFileEmptiesTheStore) {
  CountingStore nvp;
  nvp.set("k", 1);
  // Forget the notification from the set above, so that the check at the end sees the one caused
  // by clearing.
  nvp.changes = 0;
  const std::string p = path("absent.plist");
  GXLogCapture log;
  EXPECT_FALSE(nvp.loadFromFile(p.c_str()));
  EXPECT_THAT(log.text(), HasSubstr("file " + p + " does not exist... clearing, error, "));
  EXPECT_TRUE(nvp.isEmpty());
  EXPECT_GE(nvp.changes, 1);
}

TEST_F(NameValuePairTest, UnreadableFileEmptiesTheStore) {
  GXNameValuePair nvp;
  nvp.set("k", 1);
  GXLogCapture log;
  // Opening or reading a folder as a file fails. This empties the store, in contrast to a file
  // that is read but does not decode.
  EXPECT_FALSE(nvp.loadFromFile(root_.c_str()));  // a folder
  EXPECT_THAT(log.text(), HasSubstr("Error reading file " + root_ + ": "));
  EXPECT_TRUE(nvp.isEmpty());
}

TEST_F(NameValuePairTest, CorruptFileLeavesTheStore) {
  GXNameValuePair nvp;
  nvp.set("k", 1);
  // Covers text that is no property list, a binary header with nothing usable after it, and XML
  // that breaks off inside a dictionary. The length 10 is the eight header characters plus two
  // bytes.
  for (const std::string& bytes : {std::string("not a plist at all"), std::string("bplist00\x01\x02", 10),
                                   std::string("<?xml version=\"1.0\"?><plist><dict><key>a</key>")}) {
    const std::string p = path("corrupt.plist");
    writeFile(p, bytes);
    GXLogCapture log;
    EXPECT_FALSE(nvp.loadFromFile(p.c_str()));
    EXPECT_THAT(log.text(), HasSubstr("could not deserialize property list from " + p));
    EXPECT_TRUE(nvp.hasKey("k"));
  }
}

// A corrupt file may be replaced; one that exists but could not be read is
// not written over until a load of it succeeds.
TEST_F(NameValuePairTest, AFileThatCouldNotBeReadIsNotWrittenOver) {
  // Well-formed XML with 300 nested arrays, deeper than the decoder accepts. It fails to load, yet
  // it may hold real data, so unlike plain garbage it must not be replaced.
  std::string deep = "<?xml version=\"1.0\"?><plist><dict><key>a</key>";
  for (int i = 0; i < 300; ++i) deep += "<array>";
  for (int i = 0; i < 300; ++i) deep += "</array>";
  deep += "</dict></plist>";
  // replaced serves as the expected result of both saves and of the load that follows them.
  struct Case {
    std::string bytes;
    bool replaced;
  } cases[] = {{"not a plist at all", true}, {deep, false}};
  const std::string p = path("store.plist");
  for (const Case& c : cases) {
    writeFile(p, c.bytes);
    GXNameValuePair nvp;
    EXPECT_FALSE(nvp.loadFromFile(p.c_str()));
    // Gives the store something to save after the failed load, so a refusal cannot be put down to
    // an empty store.
    nvp.set("k", 1);
    GXLogCapture log;
    EXPECT_EQ(nvp.saveToBinaryFile(p.c_str(), kGXNVPDataProtectionNone), c.replaced);
    EXPECT_EQ(nvp.saveToFile(p.c_str()), c.replaced);
    GXNameValuePair back;
    EXPECT_EQ(back.loadFromFile(p.c_str()), c.replaced);
    // The rest of the loop body applies only to the file that was refused.
    if (c.replaced) continue;
    EXPECT_THAT(log.text(), HasSubstr("Not writing " + p + ": it exists but could not be read"));
    // Readable again: the next load lifts the refusal.
    writeFile(p, "<?xml version=\"1.0\"?><plist><dict><key>b</key><integer>2</integer></dict></plist>");
    // Uses the same store object, since the refusal is remembered there from the failed load.
    EXPECT_TRUE(nvp.loadFromFile(p.c_str()));
    EXPECT_TRUE(nvp.saveToFile(p.c_str()));
  }
}

// A file larger than any list the decoder takes is not read (a store may lie
// in another user's folder), and, as one that could not be read, not written
// over.
TEST_F(NameValuePairTest, AFileTooLargeForTheDecoderIsRefusedUnread) {
  const std::string p = path("huge.plist");
  writeFile(p, "");
  // One byte above the limit, the smallest size that has to be refused.
  const off_t size = static_cast<off_t>(plat::plist::kMaxFileBytes) + 1;
  ASSERT_EQ(::truncate(p.c_str(), size), 0);  // sparse: nothing is written to disk
  GXNameValuePair nvp;
  nvp.set("k", 1);
  GXLogCapture log;
  EXPECT_FALSE(nvp.loadFromFile(p.c_str()));
  EXPECT_THAT(log.text(), HasSubstr("Error reading file " + p + ": "));
  EXPECT_TRUE(nvp.isEmpty());
  // New contents do not lift the refusal; only a successful load does.
  nvp.set("k", 2);
  EXPECT_FALSE(nvp.saveToFile(p.c_str()));
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // An unchanged size shows that the refused save neither replaced nor shortened the file.
  EXPECT_EQ(st.st_size, size);
}

TEST_F(NameValuePairTest, WritingFiles) {
  GXNameValuePair nvp;
  nvp.set("k", 1);
  const std::string p = path("p.plist");
  // An unknown protection class writes like "none".
  ASSERT_TRUE(nvp.saveToBinaryFile(p.c_str(), static_cast<GXNVPDataProtection>(5)));
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  // The mask drops the file-type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  GXNameValuePair back;
  EXPECT_TRUE(back.loadFromFile(p.c_str()));
  EXPECT_TRUE(back.hasKey("k"));

  GXLogCapture log;
  // The empty path and the one ending in a slash name no file and fail before any writing; the
  // path with missing folders gets as far as the write. The messages differ accordingly.
  EXPECT_FALSE(nvp.saveToFile(""));
  EXPECT_FALSE(nvp.saveToFile((root_ + "/").c_str()));
  EXPECT_FALSE(nvp.saveToFile(path("no/such/folder/x.plist").c_str()));
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Could not create YSURL for file: \n"));
  EXPECT_THAT(text, HasSubstr("Could not create YSURL for file: " + root_ + "/\n"));
  EXPECT_THAT(text, HasSubstr("Could not write data to disk " + path("no/such/folder/x.plist")));

  // A value with no property-list form cannot be serialised; the old file stays.
  nvp.set("set", Value::set({}));
  GXLogCapture log2;
  EXPECT_FALSE(nvp.saveToBinaryFile(p.c_str(), kGXNVPDataProtectionNone));
  EXPECT_FALSE(nvp.saveToFile(p.c_str()));
  const std::string text2 = log2.text();
  EXPECT_THAT(text2, HasSubstr("could not write data, error code, "));
  EXPECT_THAT(text2, HasSubstr("Could not serialize data for file " + p));
  EXPECT_TRUE(back.loadFromFile(p.c_str()));
  EXPECT_EQ(back.count(), 1);

  // Nor is what the loader would refuse written: too deep, too many values.
  ValueRef deep = Value::array();
  // Starting from one array and wrapping it 255 times gives 256 nested levels, with the store's
  // own dictionary on top.
  for (int i = 1; i < 256; ++i) deep = Value::array({deep});
  Value::List many(300000, Value::int32(1));
  for (ValueRef beyond : {deep, Value::array(std::move(many))}) {
    GXNameValuePair big;
    big.set("k", 2);
    // Next to an ordinary key, so that a save which left out the offending value would be noticed.
    big.set("beyond", beyond);
    GXLogCapture log3;
    EXPECT_FALSE(big.saveToBinaryFile(p.c_str(), kGXNVPDataProtectionNone));
    EXPECT_FALSE(big.saveToFile(p.c_str()));
    EXPECT_THAT(log3.text(), HasSubstr("Not writing " + p + ": it would not load back"));
    EXPECT_TRUE(back.loadFromFile(p.c_str()));
    EXPECT_EQ(back.count(), 1);
  }
}

// --- Text forms ---

TEST_F(NameValuePairTest, Base64FollowsTheWriterLineRule) {
  // The old text must be replaced by an empty string when there is no input.
  std::string out = "unchanged";
  ASSERT_TRUE(GXNameValuePair::encodeBase64("", 0, out));
  EXPECT_EQ(out, "");
  ASSERT_TRUE(GXNameValuePair::encodeBase64("foob", 4, out));
  EXPECT_EQ(out, "Zm9vYg==");

  const std::string bytes(57, '\x5a');
  // 54 bytes are 18 groups of three and make 72 characters, exactly one full line, so no break
  // appears.
  ASSERT_TRUE(GXNameValuePair::encodeBase64(bytes.data(), 54, out));
  EXPECT_EQ(out.size(), 72u);
  EXPECT_EQ(out.find('\r'), std::string::npos);
  // One byte more gives 72 characters, a two-character break and a padded group of four: 78 in
  // total.
  ASSERT_TRUE(GXNameValuePair::encodeBase64(bytes.data(), 55, out));
  ASSERT_EQ(out.size(), 78u);
  EXPECT_EQ(out.substr(72, 2), "\r\n");
  EXPECT_EQ(out.substr(76), "==");
  EXPECT_EQ(out.back(), '=');  // no final line break
}

TEST_F(NameValuePairTest, PrintToString) {
  GXNameValuePair nvp;
  std::string out;
  nvp.printToString(out);
  EXPECT_EQ(out, "<empty>\n");

  nvp.set("a", numbers({1, 2}));
  nvp.set("b", true);
  nvp.set("c", "text");
  GXNameValuePair inner;
  inner.set("x", 0.5);
  nvp.set("d", inner);
  nvp.set("e", Value::date(1));
  // Longer than a printed line may be: "f = " and 251 characters make 255, and the rest, with the
  // newline, is cut off.
  nvp.set("f", std::string(300, 'z'));
  // The earlier "<empty>" text must be gone, as the output is replaced and not appended to.
  nvp.printToString(out);
  const std::string date = std::to_string(static_cast<unsigned long>(Kind::Date));
  EXPECT_EQ(out, "a[0] = 1.000000\na[1] = 2.000000\nb = 1\nc = text\nd = <dictionary (1 entries)>:\n"
                 "x = 0.500000\ne = <unhandled value type " + date + ">\nf = " + std::string(251, 'z'));
}

// The two log forms differ: printCSV writes a path to the value, such as top->b, while print
// indents nested entries with tabs.
TEST_F(NameValuePairTest, PrintedFormsInTheLog) {
  GXNameValuePair nvp;
  GXNameValuePair b;
  b.set("c", "deep");
  nvp.set("b", b);
  nvp.set("n", 42);
  nvp.set("r", 0.5);
  nvp.set("t", true);
  nvp.set("when", Value::date(12.5));
  nvp.set("bytes", Value::data("x", 1));
  nvp.set("arr", numbers({7}));

  GXLogCapture log;
  nvp.printCSV("top");
  nvp.print();
  // Prints a dictionary entry directly through the static method, with a null last argument.
  GXNameValuePair::printKeyValue("b", nvp.getDictionary()->entry("b"), nullptr);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("dictionary, top->b, key, c, value, deep"));
  // Integers appear in decimal and as eight hex digits: 42 is 0x0000002a.
  EXPECT_THAT(text, HasSubstr("dictionary, top, key, n, value, 42, 0x0000002a"));
  EXPECT_THAT(text, HasSubstr("dictionary, top, key, r, value, 0.50000000"));
  EXPECT_THAT(text, HasSubstr("dictionary, top, key, t, value, 1, [ZFBoolean]"));
  EXPECT_THAT(text, HasSubstr("dictionary, top, key, when, value, 12.50, [ZFDate]"));
  EXPECT_THAT(text, HasSubstr("dictionary, top, key, bytes, un-printable value"));
  EXPECT_THAT(text, HasSubstr("dictionary, top, key, top->arr.0, value, 7, 0x00000007"));
  EXPECT_THAT(text, HasSubstr("n = 42.000000"));
  EXPECT_THAT(text, HasSubstr("\tb = <dictionary (1 entries)>:"));
  EXPECT_THAT(text, HasSubstr("\tc = deep"));
}

TEST_F(NameValuePairTest, StaticConversions) {
  int i = 0;
  EXPECT_TRUE(GXNameValuePair::fromZfType(Value::int64(12), i));
  EXPECT_EQ(i, 12);
  // A null reference is reported as a failed conversion and must not be dereferenced.
  EXPECT_FALSE(GXNameValuePair::fromZfType(ValueRef(), i));
  EXPECT_EQ(GXNameValuePair::stringFromZfType(Value::string("s")), "s");
  // A value of another kind gives an empty string, the same answer as for a null reference or a
  // stored empty string.
  EXPECT_EQ(GXNameValuePair::stringFromZfType(Value::int32(1)), "");
  EXPECT_EQ(GXNameValuePair::stringFromZfType(ValueRef()), "");
  // The free function picks the same widths as the setters: Int32 for uint16_t and Int64 for
  // uint32_t.
  EXPECT_EQ(GXCreateZfType(uint16_t{1})->width(), Value::Width::Int32);
  EXPECT_EQ(GXCreateZfType(uint32_t{1})->width(), Value::Width::Int64);
  EXPECT_EQ(GXCreateZfType("\xff"), nullptr);
  EXPECT_EQ(GXCreateZfType(static_cast<const char*>(nullptr)), nullptr);
}

}  // namespace

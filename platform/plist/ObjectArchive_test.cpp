/*
 * Checks the object-archive encoder and decoder against each other and the decoder against
 * hand-built archives. Trees made with object() go through encodeObjectArchive and back, and must
 * compare equal. Archives that need an exact "$objects" list are put together from plain
 * dictionaries and uid() references, then written with the ordinary encode(), so the archive
 * encoder has no say in their shape. Those bytes feed both the accepted layouts and the refused
 * ones.
 */
#include "platform/plist/ObjectArchive.h"

#include <gtest/gtest.h>

namespace {

using plat::Value;
using plat::ValueRef;
using namespace plat::plist;

// The form a decoded object takes: its class name is a plain string entry beside its fields. In
// the raw archives below, "$class" is instead a reference to a class entry in "$objects".
ValueRef object(const char* cls) {
  auto d = Value::dictionary();
  d->setEntry(kArchiveClassKey, Value::string(cls));
  return d;
}

// A dictionary with this one integer entry stands for a plist UID; decode() gives a UID back in
// the same form. The number is an index into "$objects".
ValueRef uid(int64_t n) {
  auto d = Value::dictionary();
  d->setEntry("CF$UID", Value::int64(n));
  return d;
}

// An archive whose "$objects" and root are given as they are.
std::vector<uint8_t> rawArchive(ValueRef objects, ValueRef root) {
  auto a = Value::dictionary();
  a->setEntry("$archiver", Value::string("NSKeyedArchiver"));
  a->setEntry("$version", Value::int64(100000));
  auto top = Value::dictionary();
  top->setEntry("root", root);
  a->setEntry("$top", top);
  a->setEntry("$objects", objects);
  std::vector<uint8_t> bytes;
  // EXPECT rather than ASSERT, because ASSERT's bare return does not compile in a function that
  // returns a value.
  EXPECT_TRUE(encode(*a, Format::Binary, bytes));
  return bytes;
}

TEST(ObjectArchiveTest, ObjectsRoundTripInBothFormats) {
  ValueRef root = object("Node");
  root->setEntry("name", Value::string("top"));
  root->setEntry("count", Value::int64(3));
  root->setEntry("on", Value::boolean(true));
  ValueRef child = object("Node");
  child->setEntry("name", Value::string("leaf"));
  root->setEntry("children", Value::array({child, Value::string("text")}));
  for (Format f : {Format::Binary, Format::Xml}) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(encodeObjectArchive(*root, f, bytes));
    Error error;
    ValueRef back = decodeObjectArchive(bytes.data(), bytes.size(), {"Node"}, &error);
    // Stops the test here on failure, since the next line dereferences the result.
    ASSERT_TRUE(back) << error.description;
    EXPECT_TRUE(back->equals(*root));
    // The references are UIDs in the encoding.
    ValueRef plain = decode(bytes.data(), bytes.size());
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->entry("$top")->entry("root")->entry("CF$UID"));
  }
}

// Data, dates and nothing go by reference ("$null" for nothing); a writer may
// also keep a number or a boolean in "$objects" and name it.
TEST(ObjectArchiveTest, ValuesKeptByReferenceComeBackAsTheyWere) {
  ValueRef root = object("Node");
  root->setEntry("blob", Value::data(Value::Bytes{0, 1, 2}));
  // A fractional time before 2001. Only the binary form is used because XML dates drop the
  // fraction toward 2001, which would bring -12.5 back as -12.
  root->setEntry("when", Value::date(-12.5));
  root->setEntry("nothing", Value::null());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(encodeObjectArchive(*root, Format::Binary, bytes));
  Error error;
  ValueRef back = decodeObjectArchive(bytes.data(), bytes.size(), {"Node"}, &error);
  ASSERT_TRUE(back) << error.description;
  EXPECT_TRUE(back->equals(*root));

  auto nodeClass = Value::dictionary();
  nodeClass->setEntry("$classname", Value::string("Node"));
  auto named = Value::dictionary();
  named->setEntry("$class", uid(2));
  named->setEntry("count", uid(3));
  named->setEntry("on", uid(4));
  // Positions matter: 0 is "$null", 1 the root object, 2 its class, 3 the number and 4 the
  // boolean. So "count", holding uid(3), must come back as 7 itself, not as a reference.
  auto raw = rawArchive(Value::array({Value::string("$null"), named, nodeClass, Value::int64(7), Value::boolean(true)}), uid(1));
  back = decodeObjectArchive(raw.data(), raw.size(), {"Node"}, &error);
  ASSERT_TRUE(back) << error.description;
  ValueRef want = object("Node");
  want->setEntry("count", Value::int64(7));
  want->setEntry("on", Value::boolean(true));
  EXPECT_TRUE(back->equals(*want));
}

// The encoder takes objects only as dictionaries that name their class.
TEST(ObjectArchiveTest, AnObjectWithoutItsClassIsNotEncoded) {
  ValueRef root = object("Node");
  auto plain = Value::dictionary();
  plain->setEntry("x", Value::int64(1));
  // The root does name its class, so the refusal can only come from this nested child.
  root->setEntry("child", plain);
  std::vector<uint8_t> bytes;
  Error error;
  EXPECT_FALSE(encodeObjectArchive(*root, Format::Binary, bytes, &error));
  EXPECT_NE(error.description.find("$class"), std::string::npos) << error.description;
}

TEST(ObjectArchiveTest, RefusesWhatOutsideBytesShouldNotBring) {
  struct Case {
    const char* what;
    ValueRef objects, root;
  };
  auto nodeClass = Value::dictionary();
  nodeClass->setEntry("$classname", Value::string("Node"));
  auto evilClass = Value::dictionary();
  evilClass->setEntry("$classname", Value::string("Evil"));
  auto selfRef = Value::dictionary();
  selfRef->setEntry("$class", uid(2));
  // The object sits at index 1, so this points back at itself.
  selfRef->setEntry("next", uid(1));
  auto evil = Value::dictionary();
  evil->setEntry("$class", uid(2));
  auto dangling = Value::dictionary();
  dangling->setEntry("$class", uid(2));
  // The list it goes into has indexes 0 to 2 only.
  dangling->setEntry("next", uid(99));
  auto noClass = Value::dictionary();
  noClass->setEntry("x", Value::int64(1));
  // One stored 1 MiB string that an array names 64 times: a small archive
  // that would expand to twice the decoder's allowance.
  auto arrayClass = Value::dictionary();
  arrayClass->setEntry("$classname", Value::string("NSArray"));
  auto manyRefs = Value::array();
  // 64 references to 1 MiB make 64 MiB against kMaxExpandedBytes of 32 MiB, while the stored bytes
  // stay near 1 MiB. The excess appears only when references are followed.
  for (int i = 0; i < 64; ++i) manyRefs->append(uid(3));
  auto sharing = Value::dictionary();
  sharing->setEntry("$class", uid(2));
  sharing->setEntry("NS.objects", manyRefs);
  Case cases[] = {
      {"a string named past the byte allowance",
       Value::array({Value::string("$null"), sharing, arrayClass, Value::string(std::string(1 << 20, 'x'))}), uid(1)},
      {"a cycle", Value::array({Value::string("$null"), selfRef, nodeClass}), uid(1)},
      {"a class not allowed", Value::array({Value::string("$null"), evil, evilClass}), uid(1)},
      {"a reference outside", Value::array({Value::string("$null"), dangling, nodeClass}), uid(1)},
      {"an object without a class", Value::array({Value::string("$null"), noClass}), uid(1)},
      {"a root outside", Value::array({Value::string("$null")}), uid(5)},
      {"an array kept as an object", Value::array({Value::string("$null"), Value::array()}), uid(1)},
      {"inline data", Value::array({Value::string("$null")}), Value::data(Value::Bytes{1})},
  };
  for (const auto& c : cases) {
    auto bytes = rawArchive(c.objects, c.root);
    // Fresh for each case, so a code left by an earlier one cannot satisfy the check below.
    Error error;
    EXPECT_FALSE(decodeObjectArchive(bytes.data(), bytes.size(), {"Node"}, &error)) << c.what;
    EXPECT_EQ(error.code, kErrorMalformed) << c.what;
  }
  // Nesting beyond the bound, built by the encoder's own rules.
  ValueRef deep = object("Node");
  // Wraps from the inside out, giving kMaxArchiveDepth + 3 nested objects, each with its class.
  for (size_t i = 0; i < kMaxArchiveDepth + 2; ++i) {
    ValueRef parent = object("Node");
    parent->setEntry("child", deep);
    deep = parent;
  }
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(encodeObjectArchive(*deep, Format::Binary, bytes));
  const char junk[] = "not an archive";
  EXPECT_FALSE(decodeObjectArchive(junk, sizeof junk, {"Node"}));
}

}  // namespace

/*
 * Checks the parses, the text forms and the ordering of the address type, mostly by running tables
 * of inputs against expected results. The failure texts are written out again here, so a change of
 * wording in the parser makes these tests fail. The helper thrown() turns an exception into its
 * message, which lets refused input be compared like an ordinary value. Colon-separated cases run
 * through both the throwing and the non-throwing parse.
 */
#include "geofixd/Shared/GXMacAddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using transit::GXMacAddress;

// These two hold the plain-value contract at compile time: adding a virtual method or a
// non-trivial member stops the build here.
static_assert(std::is_trivially_copyable_v<GXMacAddress>);
static_assert(!std::is_polymorphic_v<GXMacAddress>);

constexpr uint64_t kSample = 0x001b023c045dULL;  // 00:1b:02:3c:04:5d

const std::string kLength = "mac address must contain exactly 12 characters, mac=";
const std::string kContains = "mac address contains unexpected characters, mac=";
const std::string kHas = "mac address has unexpected characters, mac=";

// The message of the runtime_error that `parse` throws, or "" when it
// returns. what() is a C string, so an embedded NUL ends it.
template <typename F>
std::string thrown(F parse) {
  // An exception of an unrelated type is not caught and escapes into the test instead of passing
  // as a message.
  try {
    parse();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(GXMacAddressTest, HexStringParses) {
  const struct {
    std::string text;
    uint64_t value;
  } good[] = {
      {"001b023c045d", kSample}, {"001B023C045D", kSample}, {"1b023c045d", kSample},
      {"A1b2C3", 0xa1b2c3},      {"", 0},                   {"ffffffffffff", 0xffffffffffffULL},
  };
  for (const auto& c : good) EXPECT_EQ(GXMacAddress::fromHexString(c.text).value(), c.value) << c.text;
  EXPECT_EQ(GXMacAddress::fromHexString("A1b2C3").toHexString(), "000000a1b2c3");

  // Short text is padded, so only text of more than twelve digits reaches the length message. The
  // NUL literal is split because "\034" would be a single octal escape, and its explicit length 5
  // keeps the bytes after the NUL. The other split stops the hex escape from swallowing the "0".
  const struct {
    std::string text, message;
  } bad[] = {
      {"0123456789abc", kLength + "0123456789abc"},
      {"0123456789ABCD", kLength + "0123456789abcd"},  // lower-cased before the length check
      {"01:23", kContains + "01:23"},
      {"12345g", kContains + "12345g"},
      {std::string("12\0" "34", 5), kContains + std::string("12\0" "34", 5)},
      {"\xc3\xa9" "0", kContains + "\xc3\xa9" "0"},
  };
  // c_str() cuts the expected text at an embedded NUL just as what() does; comparing with the
  // whole string would fail for that row.
  for (const auto& c : bad)
    EXPECT_EQ(thrown([&] { GXMacAddress::fromHexString(c.text); }), c.message.c_str()) << c.text;
}

TEST(GXMacAddressTest, TwelveHexDigitsChecksLengthFirst) {
  EXPECT_EQ(GXMacAddress::fromTwelveHexDigits("001B023c045D").value(), kSample);
  // "xyz" is wrong in both ways and must report its length, while the next text is exactly twelve
  // characters long and so gets as far as its first colon.
  EXPECT_EQ(thrown([] { GXMacAddress::fromTwelveHexDigits("xyz"); }), kLength + "xyz");
  EXPECT_EQ(thrown([] { GXMacAddress::fromTwelveHexDigits("00:1b:02:3c:"); }), kContains + "00:1b:02:3c:");
  EXPECT_EQ(thrown([] { GXMacAddress::fromTwelveHexDigits(""); }), kLength);
}

// The three-digit row shows the pairing rule: "abc:1:2:3:4" becomes ab, 0c, 01, 02, 03, 04, which
// makes twelve digits from only five groups.
TEST(GXMacAddressTest, ColonSeparatedParses) {
  const struct {
    std::string text;
    uint64_t value;
  } good[] = {
      {"0:1b:2:3c:4:5d", kSample},
      {"00:1B:02:3C:04:5D", kSample},
      {"001b023c045d", kSample},
      {"0:1b:2:3c:4:5d:", kSample},    // trailing colon
      {"0:1b:2:3c:4:5d::", kSample},
      {":0:1b:2:3c:4:5d", kSample},    // a colon anywhere is skipped
      {"0:0:0:0:0:0", 0},
      {"ff:ff:ff:ff:ff:ff", 0xffffffffffffULL},
      {"abc:1:2:3:4", 0xab0c01020304ULL},  // three digits: pairs ab and 0c
  };
  for (const auto& c : good) {
    EXPECT_EQ(GXMacAddress::fromColonSeparatedString(c.text).value(), c.value) << c.text;
    auto r = GXMacAddress::tryFromColonSeparatedString(c.text);
    EXPECT_TRUE(r.ok) << c.text;
    EXPECT_EQ(r.error, "") << c.text;
    EXPECT_EQ(r.address.value(), c.value) << c.text;
  }
}

// A refused character wins over a wrong length: "g" is also too short, yet it gets the character
// message. "1:2:3" has good characters but normalises to six digits, and the seven octets of the
// third row make fourteen.
TEST(GXMacAddressTest, ColonSeparatedRefusesMalformedText) {
  const struct {
    std::string text;
    std::string thrownMessage;  // the throwing form
  } bad[] = {
      {"1:2:3", kLength + "010203"},  // normalised digits in the throwing form
      {"0g:1b:2:3c:4:5d", kHas + "0g:1b:2:3c:4:5d"},
      {"00:1b:02:3c:04:5d:6", kLength + "001b023c045d06"},
      {"g", kHas + "g"},
      {"0:1b:2:3c:4:5\xff", kHas + "0:1b:2:3c:4:5\xff"},  // high-bit byte after a digit
      {"\xff:1b:2:3c:4:5d", kHas + "\xff:1b:2:3c:4:5d"},
      {"0-1b-2-3c-4-5d", kHas + "0-1b-2-3c-4-5d"},
      {"", kLength},
      {":", kLength},
      {std::string("0\0:1b", 5), kHas + std::string("0\0:1b", 5)},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(thrown([&] { GXMacAddress::fromColonSeparatedString(c.text); }), c.thrownMessage.c_str()) << c.text;
    auto r = GXMacAddress::tryFromColonSeparatedString(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.address.value(), 0u) << c.text;
    // The non-throwing form names the caller's text in both kinds.
    const std::string& kind = c.thrownMessage.rfind(kLength, 0) == 0 ? kLength : kHas;
    // rfind() with position 0 matches only at the start, so it picks the row's message kind by
    // prefix. The error is a std::string and keeps bytes after a NUL, so here the whole text is
    // compared.
    EXPECT_EQ(r.error, kind + c.text) << c.text;
  }
}

// The a0:b0 row shows that the compact form drops leading zeros only; the second digit of a pair
// stays even when it is 0.
TEST(GXMacAddressTest, Formats) {
  const struct {
    uint64_t value;
    std::string hex, colons, compact;
  } cases[] = {
      {kSample, "001b023c045d", "00:1b:02:3c:04:5d", "0:1b:2:3c:4:5d"},
      {0, "000000000000", "00:00:00:00:00:00", "0:0:0:0:0:0"},
      {0xffffffffffffULL, "ffffffffffff", "ff:ff:ff:ff:ff:ff", "ff:ff:ff:ff:ff:ff"},
      {0xa0b0c0d0e0f0ULL, "a0b0c0d0e0f0", "a0:b0:c0:d0:e0:f0", "a0:b0:c0:d0:e0:f0"},
      // Upper bits set through the integer constructor: more digits, pairs
      // counted from a leading 0 when the count is odd.
      {0x1001b023c045dULL, "1001b023c045d", "01:00:1b:02:3c:04:5d", "1:0:1b:2:3c:4:5d"},
  };
  for (const auto& c : cases) {
    GXMacAddress a(c.value);
    EXPECT_EQ(a.toHexString(), c.hex);
    EXPECT_EQ(a.toString(), c.colons);
    EXPECT_EQ(a.toCompactString(), c.compact);
    EXPECT_EQ(a.value(), c.value);
    EXPECT_EQ(a.toUint64(), c.value);
  }
  // Both text forms read back.
  GXMacAddress a(kSample);
  // Reading back works because kSample fits in 48 bits; a wider value such as the last row above
  // prints seven pairs, which the parser refuses as fourteen digits.
  EXPECT_EQ(GXMacAddress::fromColonSeparatedString(a.toString()), a);
  EXPECT_EQ(GXMacAddress::fromColonSeparatedString(a.toCompactString()), a);
  EXPECT_EQ(GXMacAddress::fromHexString(a.toHexString()), a);
}

TEST(GXMacAddressTest, BytesAndIntegers) {
  const uint8_t bytes[6] = {0x00, 0x1b, 0x02, 0x3c, 0x04, 0x5d};
  EXPECT_EQ(GXMacAddress::fromBytes(bytes), GXMacAddress::fromHexString("001b023c045d"));
  // Octets of 0x80 and above catch a sign extension, which would set bits above the octet and
  // spoil the ones already shifted up.
  const uint8_t high[6] = {0xff, 0xfe, 0x80, 0x01, 0x7f, 0x00};
  EXPECT_EQ(GXMacAddress::fromBytes(high).value(), 0xfffe80017f00ULL);
  // The integer constructor does not mask.
  EXPECT_EQ(GXMacAddress(0xffff000000000001ULL).value(), 0xffff000000000001ULL);
  EXPECT_EQ(GXMacAddress().value(), 0u);
}

TEST(GXMacAddressTest, OrdersAndKeysByUnsignedValue) {
  const GXMacAddress low = GXMacAddress::fromColonSeparatedString("00:00:00:00:00:01");
  const GXMacAddress top = GXMacAddress::fromColonSeparatedString("ff:ff:ff:ff:ff:ff");
  const GXMacAddress wide(0x8000000000000000ULL);  // negative if read as signed
  EXPECT_TRUE(low < top);
  EXPECT_FALSE(top < low);
  EXPECT_TRUE(top < wide);
  // std::sort and std::map need a strict order, in which no value is less than itself.
  EXPECT_FALSE(low < low);
  EXPECT_TRUE(low == GXMacAddress(1));
  EXPECT_TRUE(low != top);

  // Starts out of order; a signed comparison would put `wide` first instead of last.
  std::vector<GXMacAddress> sorted = {wide, top, GXMacAddress(0), low};
  std::sort(sorted.begin(), sorted.end());
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(sorted, (std::vector<GXMacAddress>{GXMacAddress(0), low, top, wide}));

  // Different spellings of one address are one key.
  std::map<GXMacAddress, int> seen;
  // Each spelling normalises to the digits 001b023c045d, so the one entry is counted three times.
  for (const char* text : {"0:1b:2:3c:4:5d", "00:1B:02:3C:04:5D", "001b023c045d"})
    ++seen[GXMacAddress::fromColonSeparatedString(text)];
  // ASSERT ends the test on a mismatch, so begin() is not dereferenced on an empty map.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.begin()->first.value(), kSample);
  EXPECT_EQ(seen.begin()->second, 3);
}

}  // namespace

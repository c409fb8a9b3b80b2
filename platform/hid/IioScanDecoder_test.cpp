/*
 * Checks the three stages of IioScanDecoder in turn: reading a type's text, decoding a mixed
 * record, and refusing channel sets that have no layout. The later tests build their channels
 * mostly with parseType(), so they depend on the first one holding.
 */
#include "platform/hid/IioScanDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Decoder = plat::hid::IioScanDecoder;

TEST(IioScanDecoderTest, ParsesTheKernelsChannelTypes) {
  struct Case {
    const char* text;
    bool ok;
    bool bigEndian, isSigned;
    unsigned bits, storage, shift;
  };
  const Case cases[] = {
      {"le:s16/16>>0\n", true, false, true, 16, 16, 0},
      {"be:u12/16>>4", true, true, false, 12, 16, 4},
      {"le:s64/64>>0", true, false, true, 64, 64, 0},
      {"le:s32/32X2>>0", false, false, false, 0, 0, 0},   // repeats: refused
      {"me:s16/16>>0", false, false, false, 0, 0, 0},
      {"le:x16/16>>0", false, false, false, 0, 0, 0},
      {"le:s16/24>>0", false, false, false, 0, 0, 0},     // no such storage
      {"le:s16/16>>1", false, false, false, 0, 0, 0},     // shifted out of its storage
      {"le:s0/16>>0", false, false, false, 0, 0, 0},
      {"le:s16/16>>", false, false, false, 0, 0, 0},
      {"le:s99999999999/16>>0", false, false, false, 0, 0, 0},
      {"", false, false, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = Decoder::parseType(c.text);
    ASSERT_EQ(t.ok(), c.ok);
    // A refused type has no value to read, so the remaining columns of such a row are just
    // fillers.
    if (!c.ok) continue;
    EXPECT_EQ(t->bigEndian, c.bigEndian);
    EXPECT_EQ(t->isSigned, c.isSigned);
    EXPECT_EQ(t->bits, c.bits);
    EXPECT_EQ(t->storageBits, c.storage);
    EXPECT_EQ(t->shift, c.shift);
  }
}

TEST(IioScanDecoderTest, DecodesARecordLaidOutByIndexWithAlignment) {
  // x, y, z as le:s16, then a 64-bit timestamp aligned to 8: 16 bytes.
  Decoder decoder({{3, *Decoder::parseType("le:s64/64>>0")},
                   {1, *Decoder::parseType("le:s16/16>>0")},
                   {0, *Decoder::parseType("le:s16/16>>0")},
                   {2, *Decoder::parseType("be:u12/16>>4")}});
  // Offsets are 0, 2, 4 and 8; the channels are given out of order to show that the index decides,
  // not the position in the list.
  ASSERT_EQ(decoder.recordSize(), 16u);
  const uint8_t record[16] = {0x34, 0x12, 0xFE, 0xFF, 0xAB, 0xC0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x80};
  std::vector<int64_t> values;
  ASSERT_TRUE(decoder.decode(record, sizeof record, values).ok());
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], 0x1234);
  EXPECT_EQ(values[1], -2);
  // FE FF is 0xFFFE in little-endian order, negative as a signed 16-bit value.
  EXPECT_EQ(values[2], 0xABC);
  // Uses the lowest and highest bits, so a lost byte or a wrong order would show.
  EXPECT_EQ(values[3], static_cast<int64_t>(0x8000000000000001ull));
  // One byte short is refused, and the values of the previous call are gone.
  EXPECT_FALSE(decoder.decode(record, 15, values).ok());
  EXPECT_TRUE(values.empty());
}

TEST(IioScanDecoderTest, UnusableChannelSetsAreFaults) {
  auto s16 = *Decoder::parseType("le:s16/16>>0");
  std::vector<int64_t> values;
  const uint8_t record[8] = {};
  // 4 bytes would fit two 16-bit channels, so the refusal comes from the repeated index and not
  // from the size.
  EXPECT_FALSE(Decoder({{0, s16}, {0, s16}}).decode(record, 4, values).ok());
  EXPECT_FALSE(Decoder({}).decode(record, 0, values).ok());
  // Built by hand because parseType() refuses 24-bit storage; this reaches the constructor's own
  // check.
  EXPECT_FALSE(Decoder({{0, Decoder::Type{false, true, 16, 24, 0}}}).decode(record, 3, values).ok());
}

}  // namespace

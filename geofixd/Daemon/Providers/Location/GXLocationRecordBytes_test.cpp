// The wire form of the records: round trips keep every bit, wrong sizes are
// refused without touching the output, and any non-zero flag byte reads true.
#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Both encodings are compared byte by byte, because NaN differs from itself and -0.0 equals 0.0:
// comparing the fields by value would fail on the first and miss a lost sign on the second.
TEST(GXLocationRecordBytesTest, RoundTripsKeepEveryBit) {
  GXClientLocation l;
  l.coordinate = {-33.5, 151.25};
  l.timestamp = std::numeric_limits<double>::quiet_NaN();
  l.altitude = -0.0;
  l.integrity = 0xFFFFFFFFu;
  l.type = -7;  // out of range: carried as it is
  uint8_t wire[GXClientLocationWire::kSize];
  GXClientLocationToBytes(l, wire);
  GXClientLocation back;
  ASSERT_TRUE(GXClientLocationFromBytes(wire, sizeof wire, back));
  uint8_t again[GXClientLocationWire::kSize];
  GXClientLocationToBytes(back, again);
  EXPECT_EQ(std::memcmp(wire, again, sizeof wire), 0);
  EXPECT_TRUE(std::isnan(back.timestamp));
  EXPECT_TRUE(std::signbit(back.altitude));
  EXPECT_EQ(back.integrity, 0xFFFFFFFFu);
  EXPECT_EQ(back.type, -7);
  // floor was not set above, so this is the record's default carried through the round trip;
  // isFitnessMatch below is likewise true by default.
  EXPECT_EQ(back.floor, 0x7FFFFFFF);

  GXClientLocationPrivate p;
  p.matchShifted = true;
  p.horzUncSemiMaj = 2.5f;
  std::vector<uint8_t> bytes = GXClientLocationPrivatesToBytes(&p, 1);
  ASSERT_EQ(bytes.size(), kGXClientLocationPrivateWireSize);
  std::vector<GXClientLocationPrivate> decoded;
  ASSERT_TRUE(GXClientLocationPrivatesFromBytes(bytes.data(), bytes.size(), decoded));
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_TRUE(decoded[0].matchShifted);
  EXPECT_TRUE(decoded[0].isFitnessMatch);
  EXPECT_EQ(decoded[0].horzUncSemiMaj, 2.5f);
}

TEST(GXLocationRecordBytesTest, WrongSizesAreRefused) {
  // Two records and one byte over: 2 x 136 + 1 = 273. The array reader refuses 273 and takes 272
  // as two records.
  std::vector<uint8_t> bytes(GXClientLocationWire::kSize * 2 + 1, 0x11);
  GXClientLocation one;
  // A mark that each refused read below must leave in place.
  one.confidence = 42;
  for (size_t size : {size_t{0}, size_t{135}, size_t{137}}) {
    EXPECT_FALSE(GXClientLocationFromBytes(bytes.data(), size, one)) << size;
  }
  // The size is right here, so it is the null pointer alone that is refused.
  EXPECT_FALSE(GXClientLocationFromBytes(nullptr, GXClientLocationWire::kSize, one));
  EXPECT_EQ(one.confidence, 42);

  // Starting with one element shows both rules: a refusal keeps it, and a success replaces the
  // contents, giving 2 elements and not 3.
  std::vector<GXClientLocation> many(1);
  EXPECT_FALSE(GXClientLocationsFromBytes(bytes.data(), bytes.size(), many));
  EXPECT_EQ(many.size(), 1u);
  EXPECT_TRUE(GXClientLocationsFromBytes(bytes.data(), bytes.size() - 1, many));
  EXPECT_EQ(many.size(), 2u);
  // Zero bytes are zero whole records: this succeeds even with a null pointer and empties the
  // output, while the single-record reader refuses size 0.
  EXPECT_TRUE(GXClientLocationsFromBytes(nullptr, 0, many));
  EXPECT_TRUE(many.empty());

  GXClientLocationPrivate extra;
  EXPECT_FALSE(GXClientLocationPrivateFromBytes(bytes.data(), 127, extra));
  std::vector<uint8_t> flags(kGXClientLocationPrivateWireSize, 0);
  flags[52] = 0x80;  // isFitnessMatch: any non-zero byte
  ASSERT_TRUE(GXClientLocationPrivateFromBytes(flags.data(), flags.size(), extra));
  EXPECT_TRUE(extra.isFitnessMatch);
  EXPECT_FALSE(extra.matchShifted);
  EXPECT_EQ(extra.odometer, 0);
}

}  // namespace

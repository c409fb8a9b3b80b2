// The location payload: what the writer puts in, which record the reader
// takes, and the containers it refuses without reading past their data.
#include "geofixd/Daemon/Providers/Location/Fence/GXLocationPayload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/value/Value.h"

namespace {

// Latitude tells the test records apart. The timestamp moves with it, so two fixes with different
// latitudes differ in more than one field of their bytes.
GXTypeLocation fix(double latitude) {
  GXTypeLocation l;
  l.suitability = kGXClientLocationSuitabilityOther;
  l.coordinate = {latitude, -122.0312};
  l.horizontalAccuracy = 65;
  l.timestamp = 789000000 + latitude;
  l.type = kGXLocationTypeWiFi;
  l.referenceFrame = kGXClientLocationReferenceFrameWGS84;
  return l;
}

// Records are compared through their wire bytes, so a difference in any field that is written out
// shows up.
std::vector<uint8_t> bytesOf(const GXTypeLocation& l) { return GXClientLocationsToBytes(&l, 1); }

// An empty vector stands for a key that could not be read as data, which can never equal a
// 136-byte record.
std::vector<uint8_t> dataUnder(const GXNameValuePair& container, const char* key) {
  const char* bytes = nullptr;
  unsigned int length = 0;
  if (!container.get(key, bytes, length, -1)) return {};
  return std::vector<uint8_t>(bytes, bytes + length);
}

// The container is checked key by key before the reader is used, so a mistake that writer and
// reader share would still be caught.
TEST(GXLocationPayload, WrittenContainerHoldsOneRecord) {
  const GXTypeLocation written = fix(37.3318);
  GXNameValuePair container;
  ASSERT_TRUE(GXLocationPayloadWrite(written, container));
  EXPECT_EQ(container.count(), 2);
  EXPECT_EQ(dataUnder(container, "Locations"), bytesOf(written));
  int count = 0;
  EXPECT_TRUE(container.get("LocationCount", count, -1));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(container.getDictionary()->entry("LocationCount")->width(), plat::Value::Width::Int32);

  GXTypeLocation back;
  ASSERT_TRUE(GXLocationPayloadRead(back, container));
  EXPECT_EQ(bytesOf(back), bytesOf(written));
}

TEST(GXLocationPayload, ReaderTakesTheLastRecordTheCountNames) {
  const GXTypeLocation three[] = {fix(1), fix(2), fix(3)};
  const std::vector<uint8_t> records = GXClientLocationsToBytes(three, 3);
  // Three records of 136 bytes; the byte counts in the cases below are cut from this one buffer.
  ASSERT_EQ(records.size(), 408u);
  struct Case {
    int count;
    size_t bytes;
    bool ok;
    double latitude;  // of the record read
  };
  // Sizes sit on the borders: two records need 272 bytes, so 271 is one short, while 408 with a
  // count of 2 gives the second record and not the third. The largest int checks that the size
  // needed does not wrap to a small number.
  const Case cases[] = {
      {3, 408, true, 3},  {1, 408, true, 1},  {2, 408, true, 2},   // more data than the count needs
      {3, 407, false, 0}, {3, 272, false, 0}, {2, 271, false, 0},  // less
      {1, 136, true, 1},  {1, 0, false, 0},   {0, 408, false, 0},
      {-1, 408, false, 0}, {2147483647, 408, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " records in " + std::to_string(c.bytes) + " bytes");
    GXNameValuePair container;
    container.set("Locations", plat::Value::data(records.data(), c.bytes));
    container.set("LocationCount", c.count);
    // Starts as a non-default record, so a refusal passes only if the reader really reset it.
    GXTypeLocation read = fix(99);
    EXPECT_EQ(GXLocationPayloadRead(read, container), c.ok);
    // The latitude doubles as a position: 3 stands for three[2].
    EXPECT_EQ(bytesOf(read), c.ok ? bytesOf(three[static_cast<int>(c.latitude) - 1]) : bytesOf(GXTypeLocation{}));
  }
}

TEST(GXLocationPayload, MissingOrMistypedKeysGiveTheDefaultRecord) {
  const std::vector<uint8_t> one = bytesOf(fix(5));
  struct Case {
    const char* what;
    plat::ValueRef locations, count;
  };
  // The text value has exactly 136 characters, so only its type can make the reader refuse it.
  const Case cases[] = {
      {"no count", plat::Value::data(one), nullptr},
      {"no records", nullptr, plat::Value::int32(1)},
      {"neither", nullptr, nullptr},
      {"records as text", plat::Value::string(std::string(136, 'x')), plat::Value::int32(1)},
      {"count as text", plat::Value::data(one), plat::Value::string("1")},
      {"count as a fraction", plat::Value::data(one), plat::Value::float64(1.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GXNameValuePair container;
    // A null reference means that the key is left out of the container.
    if (c.locations) container.set("Locations", c.locations);
    if (c.count) container.set("LocationCount", c.count);
    GXTypeLocation read = fix(99);
    EXPECT_FALSE(GXLocationPayloadRead(read, container));
    EXPECT_EQ(bytesOf(read), bytesOf(GXTypeLocation{}));
  }
}

}  // namespace

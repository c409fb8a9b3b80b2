/*
 * Checks how many advertisement bytes a zone gets from the parts it is given, that identity rests
 * on the identifier, and which texts the UUID parser turns down.
 */
#include "geofixd/Shared/GXZPZone.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(GXZPZone, AdvertisementDataFollowsWhatTheZoneNames) {
  const auto uuid = GXZPZone::parseUUID("E2C56DB5-DFFB-48d2-B060-D0F5A71096E0");
  ASSERT_TRUE(uuid);
  EXPECT_EQ((*uuid)[0], 0xE2);
  EXPECT_EQ((*uuid)[15], 0xE0);

  auto full = GXZPZone::initWithProximityUUID(uuid, 1, 2, "door");
  const std::vector<uint8_t>& data = full->advertisementData();
  ASSERT_EQ(data.size(), 20u);
  EXPECT_TRUE(std::equal(uuid->begin(), uuid->end(), data.begin()));
  EXPECT_EQ(std::vector<uint8_t>(data.end() - 4, data.end()), (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x02}));
  // 16 UUID bytes and 2 for the major make 18. On the next line the minor has no major before it
  // and is left out, which gives 16.
  EXPECT_EQ(GXZPZone::initWithProximityUUID(uuid, 0x1234, std::nullopt, "m")->advertisementData().size(), 18u);
  EXPECT_EQ(GXZPZone::initWithProximityUUID(uuid, std::nullopt, 2, "u")->advertisementData().size(), 16u);
  EXPECT_TRUE(GXZPZone::initWithProximityUUID(std::nullopt, 1, 2, "none")->advertisementData().empty());

  // The identifier alone decides equality; a copy is the object itself.
  auto other = GXZPZone::initWithProximityUUID(std::nullopt, std::nullopt, std::nullopt, "door");
  EXPECT_TRUE(full->isEqual(other.get()));
  EXPECT_EQ(full->hash(), other->hash());
  EXPECT_FALSE(full->isEqual(GXZPZone::initWithProximityUUID(uuid, 1, 2, "window").get()));
  EXPECT_FALSE(full->isEqual(nullptr));
  EXPECT_EQ(full->copyWithZone(), full);
  EXPECT_EQ(full->description(), "door");

  // The first three fail on length (0, 32 and 35 characters), the fourth on the digit G, and the
  // last on the plus sign where the fourth hyphen belongs.
  for (const char* bad : {"", "E2C56DB5DFFB48d2B060D0F5A71096E0", "E2C56DB5-DFFB-48d2-B060-D0F5A71096E", "G2C56DB5-DFFB-48d2-B060-D0F5A71096E0",
                          "E2C56DB5-DFFB-48d2-B060+D0F5A71096E0"})
    EXPECT_FALSE(GXZPZone::parseUUID(bad)) << bad;
}

}  // namespace

/*
 * Tests the archive decoder by a round trip: the helpers build a region dictionary and archive it,
 * and each test feeds the bytes to fromArchive.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXBeaconRegion.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ipc/KeyedArchive.h"

namespace {

std::vector<uint8_t> archived(const plat::ValueRef& root) {
  std::vector<uint8_t> bytes;
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value.
  EXPECT_TRUE(plat::ipc::archive(*root, bytes).ok());
  return bytes;
}

plat::ValueRef region(plat::Value::Dict extra) {
  plat::Value::Dict d = {{"$class", plat::Value::string("GXBeaconRegion")},
                         {"identifier", plat::Value::string("door")},
                         {"proximityUUID", plat::Value::string("E2C56DB5-DFFB-48D2-B060-D0F5A71096E0")}};
  // Entries in `extra` replace the defaults, so a case can spoil one field and keep the others
  // valid.
  for (auto& [k, v] : extra) d[k] = v;
  return plat::Value::dictionary(std::move(d));
}

TEST(BeaconRegionTest, ArchivesDecodeToARegionOrNothing) {
  auto full = archived(region({{"major", plat::Value::int32(7)}, {"minor", plat::Value::int32(65535)}}));
  auto decoded = GXBeaconRegion::fromArchive(full.data(), full.size());
  ASSERT_TRUE(decoded.ok()) << decoded.status().message();
  ASSERT_TRUE(decoded->has_value());
  EXPECT_EQ((*decoded)->identifier, "door");
  // Compares the optional itself, so a missing major fails the test instead of being dereferenced.
  EXPECT_EQ((*decoded)->major, 7);
  EXPECT_EQ((*decoded)->minor, 65535);

  auto none = archived(plat::Value::dictionary());
  auto stop = GXBeaconRegion::fromArchive(none.data(), none.size());
  ASSERT_TRUE(stop.ok());
  EXPECT_FALSE(stop->has_value());
}

TEST(BeaconRegionTest, MalformedArchivesAreErrors) {
  plat::Value::Dict other = {{"$class", plat::Value::string("GXCircularRegion")}};
  std::vector<std::vector<uint8_t>> cases = {
      archived(region({{"proximityUUID", plat::Value::string("not-a-uuid")}})),
      archived(region({{"major", plat::Value::int32(65536)}})),
      archived(region({{"major", plat::Value::string("1")}})),
      archived(region({{"minor", plat::Value::int32(1)}})),  // a minor without a major
      archived(plat::Value::dictionary(std::move(other))),
      {'b', 'p', 'l', 'i', 's', 't'},
      {},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_FALSE(GXBeaconRegion::fromArchive(cases[i].data(), cases[i].size()).ok()) << i;
}

}  // namespace

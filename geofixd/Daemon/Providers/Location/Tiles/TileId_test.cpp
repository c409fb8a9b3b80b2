/*
 * Checks tile identifiers from their limits and order to their names, text forms and moves on the
 * globe. Most tests walk a table of cases whose expected values are written out by hand, so a
 * change of format or grid shows up as a plain difference. The last test also needs the tile set
 * registry, which it changes partway through.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileFile.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

// Nothing reads this variable; it exists for what its initializer does before the tests run, hence
// maybe_unused.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

using namespace GXTilesManager_Type;

// The constructors take no key, so it is set afterwards. The arguments run x then y, the reverse
// of the serialized text.
TileId keyed(uint32_t type, int32_t x, int32_t y, sec_key_t key) {
  TileId t(type, x, y);
  t.secondaryKey = key;
  return t;
}

// 16777215 is 2^24 - 1, the last coordinate allowed, and 16777216 the first refused. Type 10 at
// (0, 0) tells the two checks apart, since only isValid() looks at the type.
TEST(TileIdTest, Validity) {
  struct Case {
    TileId tile;
    bool valid, validHash;
  } cases[] = {
      {TileId(kTileTypeWifi), false, false},
      {TileId(kTileTypeWifi, 16777215, 16777215), true, true},
      {TileId(kTileTypeWifi, 16777216, 0), false, false},
      {TileId(kTileTypeWifi, 0, 16777216), false, false},
      {TileId(9, 0, 0), true, true},
      {TileId(10, 0, 0), false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.tile.isValid(), c.valid) << c.tile.toString();
    EXPECT_EQ(c.tile.hasValidHash(), c.validHash) << c.tile.toString();
  }
  EXPECT_TRUE(TileId(5, 1, 1).isCoarseCell());
  EXPECT_FALSE(TileId(8, 1, 1).isCoarseCell());
  EXPECT_TRUE(TileId(1, 1, 1).isDem());
  // Only the corner counts here: the two differ in both type and key.
  EXPECT_TRUE(TileId(0, 4, 5).isSameCell(keyed(3, 4, 5, 9)));
}

TEST(TileIdTest, Order) {
  // Unset identifiers of two types are equivalent in the order, yet unequal.
  TileId a(kTileTypeWifi), b(kTileTypeLte);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_NE(a, b);
  // Type, then y, then x, then the key (unsigned: no key sorts last), then path.
  const TileId ordered[] = {TileId(0, 9, 1), TileId(0, 1, 2), TileId(0, 2, 2), keyed(0, 2, 2, 0),
                            keyed(0, 2, 2, 5), TileId(0, 2, 2), TileId(1, 0, 0)};
  // Entries 3, 4 and 5 share type and corner and differ only in the key: 0, then 5, then none,
  // which is all ones and so the largest.
  EXPECT_TRUE(ordered[4] < ordered[5]);
  EXPECT_TRUE(ordered[3] < ordered[4]);
  EXPECT_TRUE(ordered[0] < ordered[1]);  // y decides before x
  EXPECT_TRUE(ordered[1] < ordered[2]);
  EXPECT_TRUE(ordered[5] < ordered[6]);
  TileId withPath(0, 2, 2);
  withPath.path = "a";
  EXPECT_TRUE(TileId(0, 2, 2) < withPath);
  // The map finds slots by operator<, not operator==, so the second write lands on the first entry
  // although the two keys are unequal.
  std::map<TileId, int> map;
  map[TileId(kTileTypeWifi)] = 1;
  map[TileId(kTileTypeDem)] = 2;  // the same slot as every invalid identifier
  EXPECT_EQ(map.size(), 1u);
}

// The row with y = 899999 pins the folder to 89, where rounding would give 90. The row with key 0
// shows that zero is a real key, which is written out and masked like the others.
TEST(TileIdTest, ServerFileNames) {
  struct Case {
    TileId tile;
    const char* name;
    const char* logged;  // the key masked
  } cases[] = {
      {TileId(0, 3456789, 1234567), "/123/345/1234567_3456789", "/123/345/1234567_3456789"},
      {TileId(0, 0, 0), "/0/0/0000000_0000000", "/0/0/0000000_0000000"},
      {TileId(0, 5, 899999), "/89/0/0899999_0000005", "/89/0/0899999_0000005"},
      {keyed(2, 10, 20, 0), "/0/0/0000020_0000010_0000000000000000", "/0/0/0000020_0000010_****************"},
      {keyed(2, 10, 20, 0xabc), "/0/0/0000020_0000010_0000000000000ABC", "/0/0/0000020_0000010_****************"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.tile.getServerFileName(), c.name);
    EXPECT_EQ(c.tile.getLoggedServerFileName(), c.logged);
  }
  // The corner is unset here, and the name still comes out because a path takes precedence over
  // the grid.
  TileId byPath(9);
  byPath.path = "manifest/v2/x.bin";
  EXPECT_EQ(byPath.getServerFileName(), "/manifest/v2/x.bin");
  EXPECT_EQ(byPath.getLoggedServerFileName(), "/manifest/v2/x.bin");
}

TEST(TileIdTest, TextFormsNeverShowTheKey) {
  TileId t = keyed(2, 1000000, 500000, 0x1234567890);
  // The corner is counted from the south pole and from longitude -180: 500000 / 10000 - 90 = -40
  // and 1000000 / 10000 - 180 = -80.
  EXPECT_EQ(t.toString(), "TileId(type=2, typeStr=gsm, corner=(-40.0000, -80.0000), tileY=500000, tileX=1000000)");
  EXPECT_NE(TileId(12, 0, 0).toString().find(", typeStr=?, corner="), std::string::npos);
  std::ostringstream out;
  {
    // The writers live in an inner scope, so they are destroyed before the text is read.
    GX::Log::JSON::ostream os(out);
    GX::Log::JSON::value_ostream slot(os);
    write_value(slot, t);
  }
  EXPECT_EQ(out.str(), R"({"x":1000000,"y":500000,"type":"GSM"})");
}

TEST(TileIdTest, TileTypesInJson) {
  auto json = [](uint32_t type) {
    std::ostringstream out;
    {
      GX::Log::JSON::ostream os(out);
      GX::Log::JSON::value_ostream slot(os);
      GXJsonWriter::writeTileType(slot, type);
    }
    return out.str();
  };
  // 12 still has a name here, though toString() prints "?" for it. From 13 on, the number itself
  // is put into the string.
  const std::map<uint32_t, std::string> cases = {
      {0, "\"Wifi\""},
      {7, "\"LAC_LTE\""},
      {12, "\"TransitManifest\""},
      {13, "\"Invalid enum value GXTilesManager_Type::TileType(13)\""},
      {100, "\"Invalid enum value GXTilesManager_Type::TileType(100)\""},
  };
  for (const auto& [type, expected] : cases) EXPECT_EQ(json(type), expected) << type;
}

TEST(TileIdTest, SerializeAndBack) {
  // The three cases cover an ordinary key, no key and key 0; the last two must not be confused on
  // the way back.
  const TileId cases[] = {keyed(2, 1000000, 500000, 77), TileId(0, 3, 4), keyed(4, 1, 2, 0)};
  for (const TileId& t : cases) EXPECT_EQ(TileId(t.serialize()), t) << t.serialize();
  // No key is written as the largest 64-bit number and reads back as kNoKey, so the text has four
  // words either way.
  EXPECT_EQ(TileId(0, 3, 4).serialize(), "0 4 3 18446744073709551615");
  TileId withPath(1, 3, 4);
  withPath.path = "p";
  EXPECT_EQ(TileId(withPath.serialize()).path, "");
  // In turn: no type, an unreadable type, too few words twice, a sign without digits, a row beyond
  // int32_t, and characters after the key.
  for (const char* bad : {"", "x", "1 2", "1 2 3", "1 2 3 -", "1 99999999999 3 4", "1 2 3 4junk"})
    EXPECT_FALSE(TileId(std::string(bad)).isValid()) << bad;
}

TEST(TileIdTest, OffsetAndGrid) {
  TileId t(0, 2000000, 1000000);
  // Latitude steps come first: one step north adds 500 to tileY, and two steps west take 1000 from
  // tileX.
  t.offsetByTiles(1, -2, 0.05f, 0.05f);
  EXPECT_EQ(t.tileY, 1000500);
  EXPECT_EQ(t.tileX, 1999000);
  // The point lies 1000123 units from the south pole and 2000456 from longitude -180; the expected
  // corner is the one south-west of it.
  TileId w = GXWifiTileFile::tileIdForCoordinate(10.0123, 20.0456);
  EXPECT_EQ(w.tileY, 1000000);
  EXPECT_EQ(w.tileX, 2000000);
  EXPECT_EQ(w.secondaryKey, TileId::kNoKey);
  EXPECT_TRUE(w.isWifi());
  EXPECT_DOUBLE_EQ(w.getSouthwestLatitude(), 10.0);
  EXPECT_DOUBLE_EQ(w.getSouthwestLongitude(), 20.0);
}

// Three steps east from 3599500 give 3601000, and taking off one turn of 3600000 leaves 1000. One
// step north from 1799500 gives 1800000, the first row refused. In rows without a tile, x2 and y2
// are fillers that are not compared.
TEST(TileIdTest, NeighboursOnTheGlobe) {
  struct Case {
    int32_t x, y, dy, dx;
    float size;
    bool there;
    int32_t x2, y2, turns;
  } cases[] = {
      {2000000, 1000000, 1, -2, 0.05f, true, 1999000, 1000500, 0},
      {3599500, 730000, 0, 1, 0.05f, true, 0, 730000, 1},        // east over the meridian
      {3599500, 730000, -1, 3, 0.05f, true, 1000, 729500, 1},
      {0, 730000, 1, -1, 0.05f, true, 3599500, 730500, -1},      // west over it
      {3580000, 700000, 0, 2, 2.0f, true, 20000, 700000, 1},
      {0, 730000, 0, -1, 0.5f, true, 3595000, 730000, -1},
      {2000000, 1799500, 1, 0, 0.05f, false, 0, 0, 0},           // beyond the north pole
      {2000000, 0, -1, 1, 0.05f, false, 0, 0, 0},                // beyond the south pole
      {-1, -1, 1, 1, 0.05f, false, 0, 0, 0},                     // not a tile to begin with
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " by " << c.dy << ", " << c.dx);
    TileId t(kTileTypeWifi, c.x, c.y);
    // Starts at a value that no case expects, so a call that fails without writing `turns` is
    // noticed.
    int32_t turns = 7;
    EXPECT_EQ(t.offsetByTilesOnGlobe(c.dy, c.dx, c.size, c.size, &turns), c.there);
    EXPECT_EQ(turns, c.turns);
    if (!c.there) continue;
    EXPECT_EQ(t.tileX, c.x2);
    EXPECT_EQ(t.tileY, c.y2);
  }
}

TEST(TileIdTest, DirectoriesComeFromTheTileSet) {
  // This must come before the registration below: it expects an empty directory while type 3 has
  // no set.
  EXPECT_EQ(TileId(3, 1, 1).getAbsoluteDirectory(), "");
  GXTilesSet set(3, GXTilesSet::defaultRootDirectory("lte-test"), "https://tiles.invalid/4/v1");
  GXTilesSet::registerTilesSet(&set);
  EXPECT_EQ(TileId(3, 1, 1).getAbsoluteLocalFilename("t00000001"), set.directory + "/t00000001");
}

}  // namespace

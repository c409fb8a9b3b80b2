#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesMap.h"
#include "platform/testing/FileEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using namespace GXTilesManager_Type;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Counts its destructions, so the tests see the map destroy what it owns.
class CountedTile : public GXTileFile {
 public:
  CountedTile(uint32_t type, int& destroyed) : GXTileFile(type, tileMutex(), nullptr), destroyed_(destroyed) {}
  ~CountedTile() override { ++destroyed_; }
  static BasicMutex& tileMutex() {
    static BasicMutex mutex("GXCountedTile-Mutex", true, false);
    return mutex;
  }
  int32_t getMinVersion() const override { return 0; }
  bool traverseTileFile(FILE*, const TraverseDetails&) override { return false; }

 private:
  int& destroyed_;
};

class TilesMapTest : public ::testing::Test {
 protected:
  void put(const TileId& id) { map.slot(id) = std::make_unique<CountedTile>(id.tileType, destroyed); }

  GXTilesMap map;
  int destroyed = 0;
  const TileId wifi{kTileTypeWifi, 3456789, 1234567};
  const TileId wifi2{kTileTypeWifi, 3456889, 1234567};
  const TileId gsm{kTileTypeGsm, 3450000, 1230000};
};

TEST_F(TilesMapTest, SlotErasesAndUnprotectedList) {
  put(wifi);
  put(gsm);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_TRUE(map.contains(wifi));
  EXPECT_NE(map.get(gsm), nullptr);
  EXPECT_EQ(map.get(wifi2), nullptr);
  EXPECT_EQ(map.getUnprotected(), std::set<TileId>{wifi});  // the Wi-Fi id only

  map.unprotectedAdd(gsm);
  EXPECT_EQ(map.unprotectedSize(), 2u);
  map.erase(wifi);
  EXPECT_FALSE(map.contains(wifi));
  EXPECT_EQ(map.getUnprotected(), std::set<TileId>{gsm});
  EXPECT_EQ(destroyed, 1);

  for (auto it = map.begin(); it != map.end();) it = map.erase(it);
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.unprotectedSize(), 0u);
  EXPECT_EQ(destroyed, 2);
}

TEST_F(TilesMapTest, UnknownIdsAreRefusedAndLeaveTheMapUnchanged) {
  put(wifi);
  for (auto call : {+[](GXTilesMap& m, const TileId& id) { m.erase(id); },
                    +[](GXTilesMap& m, const TileId& id) { m.unprotectedAdd(id); },
                    +[](GXTilesMap& m, const TileId& id) { m.unprotectedErase(id); }}) {
    try {
      call(map, gsm);
      ADD_FAILURE() << "no logic error";
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), "TileId doesn't not exist in tiles map.");
    }
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.unprotectedSize(), 1u);
  }
}

TEST_F(TilesMapTest, PendingListsAreIndependentOfTheTiles) {
  put(wifi);
  map.setPendingUpdates(wifi2, 10);
  map.setPendingUpdates(wifi2, 20);
  map.setPendingAdds(gsm, 5);
  map.setPendingAdds(wifi, 6);
  map.setPendingDeletes(wifi, 7);
  EXPECT_EQ(map.getPendingUpdates(wifi2), 20);
  EXPECT_EQ(map.getPendingUpdatesCount(), 1u);
  EXPECT_EQ(map.getPendingAddsIds(), (std::set<TileId>{wifi, gsm}));
  EXPECT_TRUE(map.hasPendingDeletes(wifi));
  EXPECT_FALSE(map.hasPendingDeletes(gsm));
  try {
    map.getPendingDeletes(gsm);
    ADD_FAILURE() << "no out-of-range error";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "map::at:  key not found");
  }
  map.erasePendingAdds(gsm);
  map.erasePendingAdds(gsm);  // absent: nothing happens
  EXPECT_EQ(map.getPendingAddsCount(), 1u);

  map.clear();
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.unprotectedSize(), 0u);
  EXPECT_EQ(map.getPendingAddsCount(), 1u);
  EXPECT_EQ(map.getPendingDeletesCount(), 1u);
  EXPECT_EQ(map.getPendingUpdatesCount(), 1u);

  put(wifi);
  map.lockedTileSyncClearAll();
  EXPECT_EQ(map.getPendingAddsCount() + map.getPendingDeletesCount() + map.getPendingUpdatesCount(), 0u);
  EXPECT_TRUE(map.contains(wifi));
  EXPECT_EQ(map.unprotectedSize(), 1u);
}

}  // namespace

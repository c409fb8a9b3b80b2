#include "podcasts/Source/Classes/Database/BWPlaylistSyncProcessor.h"

#include <gtest/gtest.h>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreNode.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"

namespace {

using plat::Value;
using plat::ValueRef;
const char* kKey = BWSyncController::kPlaylistsKey;

class PlaylistSyncTest : public bw_testing::LibraryContextTest {
 protected:
  void TearDown() override { BWLibrary::waitForBackgroundWorkForTesting(); }
  static BWSyncController& sync() { return BWSyncController::sharedInstance(); }
  // The reply to a set: the account's value when it refused the set.
  void reply(BWPlaylistSyncProcessor& p, const ValueRef& account, bool mismatch) {
    std::optional<QZKeyValueStoreTransactionProcessing::Bytes> data;
    if (account) {
      RWKeyValueStoreNode node;
      node.setObjectValue(account);
      data = node.value;
    }
    int calls = 0;
    p.mergeData(setTransaction, data, kKey, "200", "201", mismatch, [&](bool) { ++calls; });
    EXPECT_EQ(calls, 1);
  }
  // Whether the station is there, and whether it counts as synced.
  std::pair<bool, bool> state(const std::string& uuid) {
    std::pair<bool, bool> out{false, false};
    run([&] {
      BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, uuid);
      if (station) out = {true, station.hasBeenSynced()};
    });
    return out;
  }
  RWKeyValueStoreTransaction setTransaction{RWKeyValueStoreTransaction::kSet, BWSyncController::kDomain, "", {kKey}};
};

// A station that a failed set carried first is still new to the next set:
// that set's refused reply (the account's value lacks it) does not delete it,
// and it counts as synced only once a set is taken.
TEST_F(PlaylistSyncTest, ANewStationOutlivesAFailedSetAndARefusedOne) {
  std::string mine;
  run([&] {
    BWPlaylist station = BWPlaylist::insertNewPlaylist(*ctx);
    station.setTitle("Mine");
    mine = station.uuid();
    save();
  });
  sync().setPlaylistSyncVersion("5");
  sync().setPlaylistSyncDirtyFlag(true);
  std::optional<std::string> version;
  ASSERT_TRUE(std::make_shared<BWPlaylistSyncProcessor>()->dataForSetTransaction(setTransaction, kKey, version));
  auto refused = std::make_shared<BWPlaylistSyncProcessor>();
  ASSERT_TRUE(refused->dataForSetTransaction(setTransaction, kKey, version));
  reply(*refused, Value::array(), true);
  EXPECT_EQ(state(mine), std::make_pair(true, false));
  auto taken = std::make_shared<BWPlaylistSyncProcessor>();
  ASSERT_TRUE(taken->dataForSetTransaction(setTransaction, kKey, version));
  reply(*taken, nullptr, false);
  EXPECT_EQ(state(mine), std::make_pair(true, true));
}

}  // namespace

/*
 * Checks that look-ups remember their component and that a test can supply and withdraw one. The
 * table behind them lasts for the whole process, so the exact load counts rely on no earlier
 * look-up there.
 */
#include "platform/companionsync/Facilities.h"

#include <gtest/gtest.h>

namespace plat::companionsync {
namespace {

TEST(FacilitiesTest, EachComponentIsLoadedOnceAndAnswersNoneUntilATestProvidesIt) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(syncStore(), nullptr);
    EXPECT_FALSE(hasSyncObject());
    EXPECT_EQ(syncCoordinator(), nullptr);
    EXPECT_EQ(progressObserver(), nullptr);
    // Coordinator and observer share "pairing", so three rounds make six look-ups of it but one
    // load.
    EXPECT_EQ(registry(), nullptr);
  }
  EXPECT_EQ(loadCount("store"), 1);
  EXPECT_EQ(loadCount("pairing"), 1);
  EXPECT_EQ(loadCount("registry"), 1);

  Component store;
  store.syncObject = true;
  store.syncStore = [](const StoreOptions& options) {
    return paireddevice::SyncStore::createPair(options.serviceName).first;
  };
  installComponentForTesting("store", store);
  const StoreMaker* make = syncStore();
  ASSERT_NE(make, nullptr);
  EXPECT_TRUE(hasSyncObject());
  EXPECT_EQ((*make)({"com.example.channel"})->serviceID(), "com.example.channel");
  EXPECT_EQ(loadCount("store"), 1);  // replaced in place, not loaded again
  EXPECT_EQ(syncCoordinator(), nullptr);  // another component

  // An empty Component holds an empty maker, which syncStore() reports as null.
  installComponentForTesting("store", {});
  EXPECT_EQ(syncStore(), nullptr);
}

}  // namespace
}  // namespace plat::companionsync

#include "geofixd/Daemon/Providers/Motion/Fitness/GXKestrelOdometerNotifierSrc.h"

#include <gtest/gtest.h>

#include <memory>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Providers/Motion/Fitness/GXCalorieBatchedSpectatorSrc.h"
#include "platform/clock/ManualClock.h"

namespace {

// The sources live and run in their silo; no odometer service is vended
// here, so their clients register nothing and the batch call does nothing.
class GXKestrelOdometerNotifierSrcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The odometer service is known but not offered on this device.
    if (!GXIntersiloServiceClass::classNamed(GXOdometerNotifier_Type::kServiceName)) {
      static GXIntersiloServiceClass cls;  // the registry keeps its address
      cls.name = GXOdometerNotifier_Type::kServiceName;
      GXIntersiloServiceClass::registerClass(cls);
    }
    silo = GXDispatchSilo::create("GXKestrelSourceTestSilo");
    silo->sync([&] {
      gps = std::make_unique<GXKestrelOdometerNotifierSrc<GXOdometerEntry>>("GPS", silo, false, 10, 10);
    });
  }
  void TearDown() override {
    silo->sync([&] { gps.reset(); });
  }
  void inSilo(const std::function<void()>& f) { silo->sync(f); }

  plat::ManualClock clock;
  std::shared_ptr<GXSilo> silo;
  std::unique_ptr<GXKestrelOdometerNotifierSrc<GXOdometerEntry>> gps;
};

TEST_F(GXKestrelOdometerNotifierSrcTest, BatchModeWaitsUntilTheNextBoundaryPlusTwenty) {
  inSilo([&] {
    EXPECT_FALSE(gps->allowBatchMode);
    gps->allowBatchMode = true;
    const double T = GXCommonGetCurrentReferenceTime();
    EXPECT_EQ(gps->getTimeout(T), 10);  // empty history
    gps->setBatchMode(true);            // inactive: nothing happens
    EXPECT_TRUE(gps->batchHistory.empty());
    gps->activate(0, 1e12);
    gps->setBatchMode(true);
    EXPECT_TRUE(gps->batchMode);
    EXPECT_EQ(gps->activeInterval, 180);
    ASSERT_EQ(gps->batchHistory.size(), 1u);
    gps->setBatchMode(true);  // no change: no new entry
    EXPECT_EQ(gps->batchHistory.size(), 1u);
    struct Case { double t; double timeout; };
    for (const Case& c : {Case{T + 200, 180}, Case{T + 10, 190}, Case{T + 180, 20 + 180}, Case{T - 5, 10},
                          Case{T + 359.9, 200 - 179}}) {
      EXPECT_EQ(gps->getTimeout(c.t), c.timeout) << c.t - T;
      EXPECT_EQ(gps->timeout, c.timeout);
    }
  });
  clock.advance(100);
  inSilo([&] {
    const double T = gps->batchHistory.front().first;
    gps->setBatchMode(false);  // off at T + 100
    EXPECT_EQ(gps->activeInterval, 30);
    // Between "on" and "off": the nearer of the change and the boundary, plus 20, not stored.
    gps->timeout = -1;
    EXPECT_EQ(gps->getTimeout(T + 90), 10 + 20);
    EXPECT_EQ(gps->getTimeout(T + 50), 50 + 20);
    EXPECT_EQ(gps->timeout, -1);
    EXPECT_EQ(gps->getTimeout(T + 150), 10);  // after the "off"
  });
  clock.advance(100);
  inSilo([&] {
    const double T = gps->batchHistory.front().first;
    gps->setBatchMode(true);  // on again at T + 200
    EXPECT_EQ(gps->getTimeout(T + 150), 10);  // between "off" and the next "on"
    EXPECT_EQ(gps->getTimeout(T + 210), 190);
  });
}

TEST_F(GXKestrelOdometerNotifierSrcTest, TheInterfaceLeavingRequestsBatchModeThirtySecondsLater) {
  inSilo([&] {
    gps->setUIState(false);  // inactive: ignored
    EXPECT_EQ(gps->batchRequestTime, std::numeric_limits<double>::max());
    gps->allowBatchMode = true;
    gps->activate(0, 1e12);
    gps->setUIState(false);
    EXPECT_EQ(gps->batchRequestTime, GXCommonGetCurrentReferenceTime());
    gps->update(gps->batchRequestTime + 30);
    EXPECT_FALSE(gps->batchMode);
    gps->update(gps->batchRequestTime + 30.5);
    EXPECT_TRUE(gps->batchMode);
    EXPECT_EQ(gps->batchRequestTime, std::numeric_limits<double>::max());
    gps->setUIState(true);
    EXPECT_FALSE(gps->batchMode);
    EXPECT_EQ(gps->batchHistory.size(), 2u);
  });
  // Eighty minutes on, update prunes through the newest old "off".
  clock.advance(4801);
  inSilo([&] {
    gps->setBatchMode(true);
    EXPECT_EQ(gps->batchHistory.size(), 3u);
    gps->update(GXCommonGetCurrentReferenceTime());
    ASSERT_EQ(gps->batchHistory.size(), 1u);
    EXPECT_TRUE(gps->batchHistory.front().second);
  });
}

TEST_F(GXKestrelOdometerNotifierSrcTest, OnlyTheSourcesKindsAreAdded) {
  inSilo([&] {
    GXOdometerNotifier_Type::NotificationData data;
    data.odometer.startTime = 42;
    for (int32_t kind : {2, 4}) gps->onNotification(0, kind, data);
    for (int32_t kind : {3, 5, 0}) gps->onNotification(0, kind, data);
    EXPECT_EQ(gps->samples.size(), 2u);
    GXKestrelOdometerNotifierSrc<GXElevationChangeEntry> elevation("Elevation", silo, false, 30, 10);
    for (int32_t kind : {2, 3, 4, 5}) elevation.onNotification(0, kind, data);
    EXPECT_EQ(elevation.samples.size(), 1u);
  });
}

TEST_F(GXKestrelOdometerNotifierSrcTest, ACoarseBatchIsAwaitedTwoHundredSecondsAfterTheNewest) {
  inSilo([&] {
    GXCalorieBatchedSpectatorSrc<GXCoarseElevationChangeEntry> coarse("CoarseElevation", silo, false, 30, 200);
    GXCoarseElevationChangeEntry e;
    e.startTime = 1000;
    coarse.add(e);
    struct Case { double clock; bool expecting; bool ready; };
    for (const Case& c : {Case{1150, true, false}, Case{1199.9, true, false}, Case{1200, false, true}}) {
      coarse.update(c.clock);
      EXPECT_EQ(coarse.expectingBatch, c.expecting) << c.clock;
      EXPECT_EQ(coarse.isReady(1100), c.ready) << c.clock;
    }
    // A match at or before the newest is ready at once; without a batch
    // expected, a later time waits 2 s.
    EXPECT_TRUE(coarse.isReady(1000));
    EXPECT_FALSE(coarse.isReady(1199));
    EXPECT_EQ(coarse.timeout, 2);
    GXCalorieBatchedSpectatorSrc<GXCoarseElevationChangeEntry> empty("CoarseElevation", silo, false, 30, 200);
    empty.update(50);
    EXPECT_FALSE(empty.expectingBatch);
    EXPECT_FALSE(empty.isReady(49));
    EXPECT_TRUE(empty.isReady(48));
  });
}

}  // namespace

// The cell fence monitor in a silo of the test's: its sufficiency rules as
// tables, entry weights, the rebalance's cost budget and quota edges, and the
// tracking list kept in step with the telephony stand-in server's (its
// recording's limit and refusal).
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorCell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/telephony/TelephonyServer.h"
#include "platform/testing/TempPattern.h"
#include "platform/value/Value.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using GXFenceManager_Type::Fence;
using Cell = GXTelephonyService_Type::Cell;
namespace tel = plat::telephony;

constexpr double kLat = 37.3318;
constexpr double kLon = -122.0312;

Fence fenceOf(const std::string& name, double radius, int32_t frame = 0) {
  Fence f("com.example.app", name, kLat, kLon, radius, 10.0);
  f.referenceFrame = frame;
  return f;
}

// A location due north of the fence centre, `metres` away by the monitor's
// own distance measure, with the given accuracy.
GXTypeLocation northOf(double metres, double accuracy) {
  GXDistanceCalc calc;
  double lo = 0, hi = 5;
  for (int i = 0; i < 80; ++i) {
    const double mid = (lo + hi) / 2;
    (calc.calculateHorizontalDistance(kLat + mid, kLon, kLat, kLon, 0) < metres ? lo : hi) = mid;
  }
  GXTypeLocation l;
  l.coordinate.latitude = kLat + lo;
  l.coordinate.longitude = kLon;
  l.horizontalAccuracy = accuracy;
  return l;
}

GXCell gsm(int32_t lac, int32_t ci) {
  Cell c;
  c.MCC = 310, c.MNC = 410, c.LAC = lac, c.CI = ci;
  return GXCell(c, GXTelephonyService_Type::kRatGSM);
}

GXTypeLocation at(double lat, double lon) {
  GXTypeLocation l;
  l.coordinate.latitude = lat;
  l.coordinate.longitude = lon;
  l.horizontalAccuracy = 500;
  return l;
}

// The monitor with its notifier's mutex in reach.
class LockableCell : public GXFenceMonitorCell {
 public:
  using GXFenceMonitorCell::GXFenceMonitorCell;
  BasicMutex& mutex() { return fMutex; }
};

class GXFenceMonitorCellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    silo_->sync([&] {
      cell_ = std::make_unique<LockableCell>(silo_);
      // The area look-ups come back empty, as the network service serves them.
      cell_->setNetworkRunner([](const auto& block) { block(nullptr); });
    });
  }
  void TearDown() override {
    silo_->sync([&] { cell_.reset(); });
  }
  // Runs `f` in the monitor's silo under its mutex, as the fence monitor does.
  void in(const std::function<void(GXFenceMonitorCell&)>& f) {
    silo_->sync([&] {
      GXMutexGuard guard(cell_->mutex());
      f(*cell_);
    });
  }
  // `fences` fences, each with `perFence` cells of its own.
  void fill(int fences, int perFence) {
    in([&](GXFenceMonitorCell& c) {
      int ci = 1;
      for (int i = 0; i < fences; ++i) {
        auto it = c.addFenceToTable(fenceOf("f" + std::to_string(i), 150), true);
        GXFenceMonitorCell::CellLocationMap cells;
        for (int k = 0; k < perFence; ++k) cells.emplace(gsm(7, ci++), at(kLat + 0.001 * k, kLon));
        c.incrementCellRefCounts(cells);
        c.addCellsForFence(cells, it);
      }
    });
  }

  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("GXFenceMonitorCellTestSilo");
  std::unique_ptr<LockableCell> cell_;
};

TEST_F(GXFenceMonitorCellTest, SufficiencyRules) {
  struct Case {
    const char* what;
    double radius;
    int32_t frame;
    double metres;
    double accuracy;
    bool lac;
    bool cell;
  };
  const Case cases[] = {
      {"100.2 km: areas suffice", 100, 0, 100200, 65, true, true},
      {"100.1 km: areas do not", 100, 0, 100100, 65, false, true},
      {"near a small fence: neither", 100, 0, 50, 65, false, false},
      {"20.2 km: cells suffice", 100, 0, 20200, 65, false, true},
      {"20.1 km: cells do not", 100, 0, 20100, 65, false, false},
      {"401 m fence: cells always", 401, 0, 0, 65, false, true},
      {"400 m fence: the distance decides", 400, 0, 0, 65, false, false},
      {"shifted frame: cells always", 100, 2, 0, 65, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Fence fence = fenceOf("home", c.radius, c.frame);
    ASSERT_DOUBLE_EQ(fence.effectiveDistance, c.radius);
    const GXTypeLocation location = northOf(c.metres, c.accuracy);
    bool lac = !c.lac, cell = !c.cell;
    GXLogCapture log;
    silo_->sync([&] {
      lac = cell_->lacMonitoringSufficient(fence, location);
      cell = cell_->cellMonitoringSufficient(fence, location);
    });
    EXPECT_EQ(lac, c.lac);
    EXPECT_EQ(cell, c.cell);
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr(std::string("Fence: LAC monitoring is ") + (c.lac ? "" : "not ") +
                                "sufficient for com.example.app/home"));
    EXPECT_THAT(text, HasSubstr(std::string("Cell monitoring is ") + (c.cell ? "" : "not ") +
                                "sufficient for com.example.app/home"));
    if (c.radius > 400 || c.frame == 2) {
      EXPECT_THAT(text, HasSubstr("Fence: no allowing wifi monitor for, 400.0"));
    }
  }
}

TEST_F(GXFenceMonitorCellTest, EntryWeightsAndCounts) {
  GXLogCapture log;
  in([&](GXFenceMonitorCell& c) {
    auto it = c.addFenceToTable(fenceOf("home", 150), true);
    GXFenceMonitorCell::CellLocationMap cells{{gsm(7, 1), at(kLat, kLon)}, {gsm(7, 2), northOf(1000, 500)}};
    c.incrementCellRefCounts(cells);
    c.addCellsForFence(cells, it);
    EXPECT_DOUBLE_EQ(it->second.cells.at(gsm(7, 1)).weight, 1000000.0) << "on the centre";
    EXPECT_NEAR(it->second.cells.at(gsm(7, 2)).weight, 100.0, 0.01);
    EXPECT_DOUBLE_EQ(c.cellWeight(true, 1000), 100100.0);
    EXPECT_EQ(c.requestCount(), 2u);
    // A second fence sharing a cell raises its count, not the request count.
    auto other = c.addFenceToTable(fenceOf("work", 150), true);
    GXFenceMonitorCell::CellLocationMap shared{{gsm(7, 1), at(kLat, kLon)}};
    c.incrementCellRefCounts(shared);
    c.addCellsForFence(shared, other);
    EXPECT_EQ(c.monitoredCells().at(gsm(7, 1)).referenceCount, 2);
    EXPECT_EQ(c.requestCount(), 2u);
    c.decrementCellRefCounts({gsm(7, 2), gsm(9, 9)});
    EXPECT_EQ(c.monitoredCells().at(gsm(7, 2)).referenceCount, 0);
    EXPECT_EQ(c.requestCount(), 1u);
    EXPECT_EQ(c.monitoredCells().size(), 2u) << "records stay until synchronised";
    c.decrementCellRefCounts({gsm(7, 2)});
    EXPECT_EQ(c.requestCount(), 0u) << "an unchanged zero count still lowers the request count";
    c.decrementCellRefCounts({gsm(7, 2)});
    EXPECT_EQ(c.requestCount(), 0u) << "never below zero";
  });
  EXPECT_THAT(log.text(), HasSubstr("Decreasing ref count for unknown cell"));
}

TEST_F(GXFenceMonitorCellTest, RebalanceBudgetAndQuota) {
  struct Case {
    int fences;
    int perFence;
    const char* maxCost;  // "" when no pass runs
    bool noProgress;
  };
  const Case cases[] = {
      {3, 334, "Max cost per fence is 300.000000", false},  // 1002 requests
      {1000, 2, "Max cost per fence is 0.000000", false},
      {1, 1001, "Max cost per fence is 900.000000", false},
      {1, 1000, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fences) + " x " + std::to_string(c.perFence));
    TearDown();
    SetUp();
    fill(c.fences, c.perFence);
    // No telephony service: a sync after the pass only fails.
    silo_->sync([&] { cell_->setTelephonyRunner([](const auto& block) { block(nullptr); }); });
    GXLogCapture log;
    uint32_t before = 0, after = 0;
    in([&](GXFenceMonitorCell& m) {
      before = m.requestCount();
      EXPECT_TRUE(m.rebalance());
      after = m.requestCount();
    });
    const std::string text = log.text();
    if (*c.maxCost) {
      EXPECT_THAT(text, HasSubstr(c.maxCost));
      EXPECT_LT(after, before);
    } else {
      EXPECT_THAT(text, Not(HasSubstr("Max cost per fence")));
      EXPECT_EQ(after, before);
    }
    EXPECT_EQ(text.find("Not making progress in reducing the number of tracked cells") != std::string::npos,
              c.noProgress);
  }
}

TEST_F(GXFenceMonitorCellTest, EqualCostKeysEnterOnceButBothCount) {
  fill(1, 1001);
  in([&](GXFenceMonitorCell& m) {
    // Two more cells at the same place: equal weight and count, one key.
    auto it = m.addFenceToTable(fenceOf("f0", 150), true);
    GXFenceMonitorCell::CellLocationMap twins{{gsm(8, 1), at(kLat + 0.5, kLon)}, {gsm(8, 2), at(kLat + 0.5, kLon)}};
    m.incrementCellRefCounts(twins);
    m.addCellsForFence(twins, it);
    m.setTelephonyRunner([](const auto& block) { block(nullptr); });
    GXLogCapture log;
    m.rebalance();
    EXPECT_THAT(log.text(), HasSubstr("Cost for com.example.app/f0 is 1003.000 (1003 cells)"));
  });
}

TEST_F(GXFenceMonitorCellTest, ChangingAreaDropsOnlyThePreviousServingCell) {
  in([&](GXFenceMonitorCell& m) {
    auto it = m.addFenceToTable(fenceOf("home", 150), true);
    GXFenceMonitorCell::CellLocationMap cells{{gsm(7, 1), at(kLat, kLon)}, {gsm(7, 2), at(kLat, kLon)}};
    Cell area;
    area.MCC = 310, area.MNC = 410, area.LAC = 7, area.CI = -1;
    cells.emplace(GXCell(area, GXTelephonyService_Type::kRatGSM), at(kLat, kLon));
    m.incrementCellRefCounts(cells);
    m.addCellsForFence(cells, it);
    it->second.servingCell = gsm(7, 1);
    m.lacChanged(gsm(8, 5), it);
    EXPECT_EQ(it->second.cells.count(gsm(7, 1)), 0u);
    EXPECT_EQ(it->second.cells.count(gsm(7, 2)), 1u) << "the rest of the old area stays";
    EXPECT_EQ(it->second.cells.size(), 2u);
    EXPECT_EQ(m.monitoredCells().at(gsm(7, 1)).referenceCount, 0);
    EXPECT_EQ(it->second.servingCell, gsm(8, 5));
  });
}

// ---- the tracking list, over the telephony stand-in server ----

class GXFenceMonitorCellTrackingTest : public GXFenceMonitorCellTest {
 protected:
  void SetUp() override {
    const char* old = std::getenv("PLATFORM_ROOT");
    oldRoot_ = old ? old : "";
    hadRoot_ = old != nullptr;
    // Short: the server's socket lies below it.
    std::string made = plat::testing::tempPattern("gxcel.XXXXXX");
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    root_ = made;
    setenv("PLATFORM_ROOT", root_.c_str(), 1);
    GXFenceMonitorCellTest::SetUp();
  }
  void TearDown() override {
    GXFenceMonitorCellTest::TearDown();
    telSilo_->sync([&] { service_.reset(); });
    tel::TelephonyServer::shared().stop();
    std::filesystem::remove_all(root_);
    if (hadRoot_) setenv("PLATFORM_ROOT", oldRoot_.c_str(), 1);
    else unsetenv("PLATFORM_ROOT");
  }
  // Serves a registered modem whose tracking list holds up to `limit` cells.
  void serve(int32_t limit, bool refused) {
    using V = plat::Value;
    plat::ValueRef root = V::dictionary({{"RegistrationStatus", V::string("RegisteredHome")},
                                         {"RadioTechnology", V::string("RatGSM")},
                                         {"ServingMCC", V::string("310")},
                                         {"ServingMNC", V::string("410")},
                                         {"LAC", V::int32(7)},
                                         {"CellId", V::int32(1)},
                                         {"CellTrackingLimit", V::int32(limit)}});
    if (refused) root->setEntry("CellTrackingRefused", V::boolean(true));
    const std::string name = "cells" + std::to_string(served_++);
    ASSERT_TRUE(GXTestWritePlist(std::string(tel::kRecordingsDirectory) + "/" + name + ".plist", root));
    ASSERT_TRUE(tel::TelephonyServer::shared().start(name));
    if (!service_) telSilo_->sync([&] { service_ = std::make_unique<GXTelephonyService>(telSilo_, 0); });
    silo_->sync([&] {
      cell_->setTelephonyRunner([this](const std::function<void(GXTelephonyService*)>& block) {
        telSilo_->sync([&] { block(service_.get()); });
      });
    });
  }
  size_t tracked() { return tel::TelephonyServer::shared().trackedCells().size(); }

  std::filesystem::path root_;
  std::string oldRoot_;
  bool hadRoot_ = false;
  int served_ = 0;
  std::shared_ptr<GXSilo> telSilo_ = GXDispatchSilo::create("GXFenceMonitorCellTelephonySilo");
  std::unique_ptr<GXTelephonyService> service_;
};

TEST_F(GXFenceMonitorCellTrackingTest, TrackingListFollowsReferenceCounts) {
  serve(8, false);
  fill(2, 3);
  in([&](GXFenceMonitorCell& m) {
    EXPECT_TRUE(m.synchronizeTrackedCells(true));
    EXPECT_EQ(tracked(), 6u);
    // The first fence's cells lose their only reference; one is ignored.
    m.decrementCellRefCounts({gsm(7, 1), gsm(7, 2), gsm(7, 3)});
    EXPECT_TRUE(m.setIgnoredCells({gsm(7, 4)}));
    EXPECT_EQ(tracked(), 2u);
    EXPECT_EQ(m.monitoredCells().size(), 3u) << "zero-count records dropped";
    EXPECT_FALSE(m.monitoredCells().at(gsm(7, 4)).inCellMonitor);
    // An override keeps the ignored cell tracked until the device leaves it.
    EXPECT_TRUE(m.addCellOverride(gsm(7, 4)));
    EXPECT_EQ(tracked(), 3u);
    EXPECT_TRUE(m.checkCellOverrides(gsm(7, 4)));
    EXPECT_EQ(tracked(), 3u) << "still the serving cell";
    EXPECT_TRUE(m.checkCellOverrides(gsm(7, 5)));
    EXPECT_EQ(tracked(), 2u);
    EXPECT_TRUE(m.setIgnoredCells({}));
    EXPECT_EQ(tracked(), 3u) << "no longer ignored: back in the list";
    // Beyond the recording's limit the server refuses the addition.
    auto it = m.addFenceToTable(fenceOf("big", 150), true);
    GXFenceMonitorCell::CellLocationMap many;
    for (int k = 0; k < 6; ++k) many.emplace(gsm(11, k + 1), at(kLat, kLon));
    m.incrementCellRefCounts(many);
    m.addCellsForFence(many, it);
    GXLogCapture log;
    EXPECT_FALSE(m.synchronizeTrackedCells(false));
    EXPECT_THAT(log.text(), HasSubstr("Couldn't start monitoring 6 cells"));
    EXPECT_EQ(tracked(), 3u);
    EXPECT_TRUE(m.removeAllTrackedCells());
    EXPECT_EQ(tracked(), 0u);
  });
}

TEST_F(GXFenceMonitorCellTrackingTest, RefusedTrackingChangesNothing) {
  serve(8, false);
  fill(1, 2);
  in([&](GXFenceMonitorCell& m) { EXPECT_TRUE(m.synchronizeTrackedCells(false)); });
  ASSERT_EQ(tracked(), 2u);
  serve(8, true);
  in([&](GXFenceMonitorCell& m) {
    m.decrementCellRefCounts({gsm(7, 1)});
    GXLogCapture log;
    EXPECT_FALSE(m.synchronizeTrackedCells(false));
    EXPECT_FALSE(m.removeAllTrackedCells());
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("Couldn't stop monitoring 1 cells"));
    EXPECT_THAT(text, HasSubstr("Couldn't get tracked cells"));
  });
  EXPECT_EQ(tracked(), 2u);
}

}  // namespace

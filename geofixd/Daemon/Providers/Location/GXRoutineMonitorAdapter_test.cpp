#include "geofixd/Daemon/Providers/Location/GXRoutineMonitorAdapter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "platform/paths/Paths.h"
#include "platform/routine/testing/FakeRoutineDaemon.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(
    [] { GXIntersiloServiceClass::registerClass<GXRoutineMonitorAdapter>("GXRoutineMonitorAdapter"); }));

class TriggerDelegate : public GXRoutineMonitor::Delegate {
 public:
  void onScenarioTrigger(const GXRoutineMonitor::ScenarioTrigger& trigger) override {
    std::lock_guard<std::mutex> lock(mutex_);
    types_.push_back(trigger.type);
  }
  std::vector<int32_t> types() {
    std::lock_guard<std::mutex> lock(mutex_);
    return types_;
  }

 private:
  std::mutex mutex_;
  std::vector<int32_t> types_;
};

size_t clientsOf(int32_t type) {
  size_t n = 0;
  GXServiceVendor::getSiloForService(GXRoutineMonitor::kServiceName)->sync([&] {
    auto service = std::dynamic_pointer_cast<GXRoutineMonitorAdapter>(
        GXServiceVendor::getServiceWithName(GXRoutineMonitor::kServiceName));
    n = service ? service->scenarioTriggerClientCount(type) : 0;
  });
  return n;
}

// With the bundle installed the service runs, and settled triggers from the
// routine daemon reach each client's delegate in its silo; the last client
// to go ends the monitoring.
TEST(GXRoutineMonitorAdapterTest, ScenarioTriggersReachTheDelegatesOfTheirType) {
  plat::testing::ScopedPlatformRoot root;
  std::filesystem::create_directories(plat::paths::map("/System/Library/LocationBundles/Routine.bundle"));
  ASSERT_TRUE(GXRoutineMonitorAdapter::isSupported());
  plat::routine::testing::FakeRoutineDaemon habitd;
  ASSERT_TRUE(habitd.start());

  auto silo = GXDispatchSilo::create("GXRoutineMonitorClientSilo");
  auto first = std::make_shared<TriggerDelegate>();
  auto second = std::make_shared<TriggerDelegate>();
  std::shared_ptr<GXRoutineMonitor> a = GXRoutineMonitor::proxy();
  std::shared_ptr<GXRoutineMonitor> b = GXRoutineMonitor::proxy();
  ASSERT_NE(a, nullptr);
  a->setDelegate(first, silo);
  b->setDelegate(second, silo);
  a->startMonitoringScenarioTriggerOfType(GXRoutineMonitor::kScenarioTriggerTypeSettled,
                                          GXRoutineMonitor::kDaemonClientIdentifier);
  ASSERT_TRUE(plat::testing::eventually([&] { return first->types().size() == 1; }));  // the daemon answers one
  b->startMonitoringScenarioTriggerOfType(GXRoutineMonitor::kScenarioTriggerTypeSettled,
                                          GXRoutineMonitor::kDaemonClientIdentifier);
  ASSERT_TRUE(plat::testing::eventually([] { return clientsOf(GXRoutineMonitor::kScenarioTriggerTypeSettled) == 2; }));
  habitd.pushTrigger(GXRoutineMonitor::kScenarioTriggerTypeSettled);
  habitd.pushTrigger(5);  // nobody's type
  ASSERT_TRUE(plat::testing::eventually([&] { return first->types().size() == 2 && second->types().size() == 1; }));
  EXPECT_EQ(second->types(), std::vector<int32_t>{GXRoutineMonitor::kScenarioTriggerTypeSettled});

  b.reset();  // a proxy that goes stops what it started
  ASSERT_TRUE(plat::testing::eventually([] { return clientsOf(GXRoutineMonitor::kScenarioTriggerTypeSettled) == 1; }));
  a->stopMonitoringScenarioTriggerOfType(GXRoutineMonitor::kScenarioTriggerTypeSettled,
                                         GXRoutineMonitor::kDaemonClientIdentifier);
  ASSERT_TRUE(plat::testing::eventually([&] {
    const std::vector<std::string> asked = habitd.asked();
    return !asked.empty() && asked.back() == plat::routine::wire::kStopScenarioTrigger;
  }));
  GXServiceVendor::retireServiceWithName(GXRoutineMonitor::kServiceName);
  habitd.stop();
}

// Support is read once per process; CTest runs each test in a process of
// its own, so this one sees the root without the bundle.
TEST(GXRoutineMonitorAdapterTest, WithoutTheBundleThereIsNoService) {
  plat::testing::ScopedPlatformRoot root;
  EXPECT_FALSE(GXRoutineMonitorAdapter::isSupported());
  EXPECT_EQ(GXRoutineMonitor::proxy(), nullptr);
}

}  // namespace

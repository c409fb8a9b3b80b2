// The continuous fence monitor: its fence set as the start and stop records
// show it, and that it publishes nothing to its client.
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorContinuous.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/testing/GXLogCapture.h"

using namespace GXFenceMonitor_Type;
using GXFenceManager_Type::Fence;

namespace {

constexpr const char* kHave = "Have continuous monitor clients";
constexpr const char* kNone = "No continuous monitor clients";

size_t occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(GXFenceMonitorContinuous, StartsAndStopsLogWhenTheSetTurnsNonEmptyOrEmpty) {
  auto silo = GXDispatchSilo::create("GXFenceMonitorContinuousTestSilo");
  std::unique_ptr<GXFenceMonitorContinuous> monitor;
  std::unique_ptr<GXFenceMonitorContinuous_Type::Client> client;
  int delivered = 0;
  silo->sync([&] {
    monitor = std::make_unique<GXFenceMonitorContinuous>(silo);
    client = GXFenceMonitorContinuous_Type::Client::create(
        monitor.get(), [&](int32_t, const Notification&, const NotificationData&, void*) { ++delivered; }, nullptr,
        silo);
    client->registerForNotification(kNotificationTriggerReceived);
  });
  const Fence a("com.example.app", "a", 1, 2, 100, 0);
  const Fence aMoved("com.example.app", "a", 3, 4, 900, 0);  // the same fence
  const Fence b("com.example.app", "b", 1, 2, 100, 0);

  struct Step {
    bool start;
    const Fence* fence;
    size_t have, none;
  };
  const Step steps[] = {
      {false, &b, 0, 1},       // never started: the set is (still) empty
      {true, &a, 1, 0},        // one fence
      {true, &aMoved, 1, 0},   // the same fence again: still one
      {true, &b, 0, 0},        // two
      {false, &a, 0, 0},       // one left
      {false, &a, 0, 0},       // not there any more: still one
      {false, &b, 0, 1},       // empty
      {true, &b, 1, 0},
  };
  for (const Step& s : steps) {
    GXLogCapture log;
    silo->sync([&] {
      EXPECT_TRUE(s.start ? monitor->startMonitoring(*s.fence) : monitor->stopMonitoring(*s.fence));
    });
    const std::string text = log.text();
    EXPECT_EQ(occurrences(text, kHave), s.have) << (s.start ? "start " : "stop ") << s.fence->name;
    EXPECT_EQ(occurrences(text, kNone), s.none) << (s.start ? "start " : "stop ") << s.fence->name;
  }
  silo->sync([&] {
    EXPECT_EQ(monitor->notificationName(kNotificationTriggerReceived), "1");
    monitor->shutdown();
    EXPECT_TRUE(monitor->startMonitoring(a));
  });
  for (int i = 0; i < 3; ++i) silo->sync([] {});
  silo->sync([&] {
    EXPECT_EQ(delivered, 0);
    client.reset();
    monitor.reset();
  });
}

}  // namespace

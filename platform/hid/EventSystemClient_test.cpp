#include "platform/hid/EventSystemClient.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/hid/testing/SensorRecordingFixture.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

namespace rec = plat::hid::testing;
using plat::hid::EventSystemClient;

plat::ValueRef usagePair(int page, int usage) {
  plat::ValueRef m = plat::Value::dictionary();
  m->setEntry("PrimaryUsagePage", plat::Value::int32(page));
  m->setEntry("PrimaryUsage", plat::Value::int32(usage));
  return m;
}

class EventSystemClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rec::RecordingSpec spec;
    spec.sensors = {rec::kAccelerometer, rec::kGyro};
    for (int i = 0; i < 5; ++i) {
      spec.lines.push_back(rec::accelerometerLine(i * 0.01, i, 0, -1));
      spec.lines.push_back(rec::gyroLine(i * 0.01, 10 + i, 0, 0, 0x30300));
    }
    auto made = EventSystemClient::create({"recording", rec::writeRecording("/var/rec", spec)});
    ASSERT_TRUE(made.ok()) << made.status().toString();
    client = std::move(*made);
    client->setEventCallback(
        [this](void*, plat::hid::ServiceClient* sender, const plat::hid::Event& e) {
          events.push_back({sender->usage(), e.fields[0], e.integerValue(0x140004)});
        },
        nullptr);
    client->setServiceAddedCallback(
        [this](void* refcon, const std::shared_ptr<plat::hid::ServiceClient>& s) {
          EXPECT_EQ(refcon, &added);
          added.push_back(s->usage());
        },
        &added);
  }

  struct Got {
    int32_t usage;
    double x;
    int64_t flags;
  };
  plat::testing::ScopedPlatformRoot root;
  plat::ManualClock clock;
  std::unique_ptr<EventSystemClient> client;
  std::vector<Got> events;
  std::vector<int32_t> added;
};

TEST_F(EventSystemClientTest, MatchingSelectsServicesAnnouncesThemAfterTheCallAndGatesTheirEvents) {
  client->setMatching({usagePair(0xFF00, 9)});  // before scheduling: announced once scheduled
  EXPECT_TRUE(added.empty());
  client->schedule(plat::RunLoop::main());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return added.size() == 1; }));
  EXPECT_EQ(added[0], 9);
  auto services = client->copyServices();
  ASSERT_EQ(services.size(), 1u);
  for (int i = 0; i < 2; ++i) {  // the accelerometer runs, but is not matched
    auto all = client->registry().findMatching("EVHIDEventService", usagePair(0xFF00, 3 + 6 * i));
    ASSERT_TRUE(all);
  }
  ASSERT_TRUE(services[0]->setProperty("ReportInterval", plat::Value::int32(20000)));
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return events.size() == 1; }));
  clock.advance(0.04);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].x, 12);
  EXPECT_EQ(events[1].flags, 0x30300);
  EXPECT_EQ(services[0]->propertiesSetForTesting().size(), 1u);

  added.clear();
  client->removeMatching();
  EXPECT_TRUE(client->matchesEverythingForTesting());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return added.size() == 2; }));
  EXPECT_EQ(client->copyServices().size(), 2u);
  client->setMatching({});
  EXPECT_TRUE(client->copyServices().empty());

  bool reset = false;
  client->setResetCallback([&] { reset = true; });
  client->resetForTesting();
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return reset; }));
  EXPECT_TRUE(client->setProperty("PreserveTimestamp", plat::Value::boolean(true)));
  EXPECT_TRUE(client->copyProperty("PreserveTimestamp")->boolValue());
  client->unschedule();
}

TEST_F(EventSystemClientTest, UnknownSourcesAndMissingRecordingsAreErrors) {
  EXPECT_EQ(EventSystemClient::create({"bluetooth", ""}).status().code(), plat::StatusCode::kInvalidArgument);
  EXPECT_EQ(EventSystemClient::create({"recording", ""}).status().code(), plat::StatusCode::kInvalidArgument);
  EXPECT_FALSE(EventSystemClient::create({"iio", ""}).ok());  // no IIO folder under this root
}

}  // namespace

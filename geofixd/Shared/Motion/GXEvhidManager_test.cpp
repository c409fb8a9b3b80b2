/*
 * Runs a GXEvhidManager over recorded sensors and checks which services it finds, how it filters
 * for them and what it answers for types that are absent. The fixture writes a recording under
 * /var/rec and builds a manager on it; the tests then register callbacks, wait for services that
 * turn up asynchronously, and compare matching, properties and log text. Retry timing hangs on a
 * manual clock that is stepped, not waited for. The device tests build their own manager, since
 * the device or the file must be changed first.
 */
#include "geofixd/Shared/Motion/GXEvhidManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>

#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/testing/GXSensorStandInFixture.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

namespace rec = plat::hid::testing;
using ::testing::HasSubstr;
using ::testing::Not;
using Manager = GXEvhidManager;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Adds up type numbers instead of counting calls, so the total tells which event arrived: one of
// type 20 leaves 20, and a 99 let through as well would make it 119.
void onEvent(void* context, void*, plat::hid::ServiceClient*, const plat::hid::Event& e) {
  static_cast<std::atomic<int>*>(context)->fetch_add(static_cast<int>(e.type));
}

plat::ValueRef usagePair(int page, int usage) {
  return plat::Value::dictionary(
      {{"PrimaryUsagePage", plat::Value::int32(page)}, {"PrimaryUsage", plat::Value::int32(usage)}});
}

class EvhidManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GXSensorStandInFixture::useDevice(true);
    rec::RecordingSpec spec;
    // The magnetometer is given the pair 1,1 here in place of rec::kMagnetometer, so that its
    // service fits no entry of the manager; the first test looks for the log line with {1,1}.
    spec.sensors = {rec::kAccelerometer, rec::kGyro, {"magnetometer", 21, 1, 1}};
    spec.lines = {rec::accelerometerLine(0, 0, 0, -1)};
    manager = GXSensorStandInFixture::managerOver(rec::writeRecording("/var/rec", spec));
  }
  // The manager goes before the members are destroyed. They die in reverse order, so events would
  // otherwise be gone while the manager still held a callback pointing at it.
  void TearDown() override { manager.reset(); }

  plat::ManualClock clock;
  std::unique_ptr<Manager> manager;
  std::atomic<int> events{0};
};

TEST_F(EvhidManagerTest, ProximityClearsTheMatchingAndServicesAreFoundAgain) {
  GXLogCapture log;
  manager->setEventCallback(Manager::kEventTypeGyro, &onEvent, &events);
  plat::hid::EventSystemClient* client = manager->clientForTesting();
  ASSERT_TRUE(client);
  auto matching = client->matchingForTesting();
  ASSERT_EQ(matching.size(), 1u);
  EXPECT_TRUE(matching[0]->equals(*usagePair(0xFF00, 9)));
  EXPECT_TRUE(client->copyProperty("PreserveTimestamp")->boolValue());
  ASSERT_TRUE(plat::testing::eventually([&] { return manager->getHidServiceClient(Manager::kEventTypeGyro) != nullptr; }));

  manager->setEventCallback(Manager::kEventTypeAccelerometer, &onEvent, &events);
  // Proximity widens the filter to everything; taking its callback out again must bring back just
  // the pairs of the two callbacks that remain.
  manager->setEventCallback(Manager::kEventTypeProximity, &onEvent, &events);
  EXPECT_TRUE(client->matchesEverythingForTesting());
  // Every service is announced; the one whose pair no entry has only logs.
  ASSERT_TRUE(plat::testing::eventually([&] { return manager->getHidServiceClient(Manager::kEventTypeAccelerometer); }));
  manager->setEventCallback(Manager::kEventTypeProximity, nullptr, nullptr);
  EXPECT_FALSE(client->matchesEverythingForTesting());
  EXPECT_EQ(client->matchingForTesting().size(), 2u);  // 13 and 20, ascending
  // The accelerometer's pair comes first although the gyro was registered before it: the order
  // follows the type number, not the order of registration.
  EXPECT_TRUE(client->matchingForTesting()[0]->equals(*usagePair(0xFF00, 3)));
  // The empty block returns only once the motion thread has reached it, so log lines from work
  // queued earlier are there before the text is read.
  GXMotionCore::runSync([] {});
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Removing set matching multiple"));
  EXPECT_THAT(text, HasSubstr("New EVHIDServiceClientRef for usage pair {1,1} just became available."));
  // The service with the pair 1,1 must not be tied to type 21 merely because the recorded sensor
  // carries that type.
  EXPECT_THAT(text, Not(HasSubstr("Event type 21, old hidserviceref")));

  // An event of the gyro's type reaches its callback; one of an absent type nothing.
  manager->onEvent(nullptr, nullptr, plat::hid::Event::make(20, 0));
  manager->onEvent(nullptr, nullptr, plat::hid::Event::make(99, 0));
  EXPECT_EQ(events.load(), 20);
}

TEST_F(EvhidManagerTest, RefusedPropertiesAreRetriedThenGivenUpUntilARoundSucceeds) {
  GXLogCapture log;
  manager->setEventCallback(Manager::kEventTypeAccelerometer, &onEvent, &events);
  ASSERT_TRUE(plat::testing::eventually([&] { return manager->getHidServiceClient(Manager::kEventTypeAccelerometer); }));
  auto service = manager->getHidServiceClient(Manager::kEventTypeAccelerometer);
  service->refusePropertiesForTesting(true);
  manager->setEventProperty(Manager::kEventTypeAccelerometer, "ReportInterval", plat::Value::int32(10000));
  const double start = plat::Clock::referenceNow();
  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(manager->retryCountForTesting(), round);
    // Five waits of 0.25 make 1.25 and five of 2.5 make 12.5, which is the 13.75 checked after the
    // loop. The first refusal has already set the count to 1.
    const double delay = round <= 5 ? 0.25 : 2.5;
    EXPECT_NEAR(manager->retryFireDateForTesting() - plat::Clock::referenceNow(), delay, 1e-6);
    clock.advance(delay);
  }
  EXPECT_NEAR(plat::Clock::referenceNow() - start, 13.75, 1e-6);
  EXPECT_EQ(manager->retryCountForTesting(), 11);
  EXPECT_EQ(manager->retryFireDateForTesting(), plat::RunLoopTimer::kNever);
  EXPECT_THAT(log.text(), HasSubstr("Could not set all properties after too many retries. Giving up."));

  // A second capture, so that the text found below belongs to this attempt and not to the one
  // before.
  GXLogCapture again;
  manager->setEventProperty(Manager::kEventTypeAccelerometer, "BatchInterval", plat::Value::int32(10000));
  EXPECT_EQ(manager->retryCountForTesting(), 12);  // gives up at once
  EXPECT_EQ(manager->retryFireDateForTesting(), plat::RunLoopTimer::kNever);
  EXPECT_THAT(again.text(), HasSubstr("Giving up."));

  service->refusePropertiesForTesting(false);
  manager->setEventProperty(Manager::kEventTypeAccelerometer, "BatchInterval", plat::Value::int32(20000));
  EXPECT_EQ(manager->retryCountForTesting(), 0);
  // ReportInterval, refused at the start of the test, is still pending and goes out with this
  // success. BatchInterval was asked for twice but is sent once.
  auto sets = service->propertiesSetForTesting();
  ASSERT_EQ(sets.size(), 2u);  // both dirty ones, in key order
  EXPECT_EQ(sets[0].first, "BatchInterval");
  EXPECT_EQ(sets[1].first, "ReportInterval");
}

TEST_F(EvhidManagerTest, WithoutCoprocessorItsChannelsAreNotInTheTable) {
  GXLogCapture log;
  for (Manager::EventType t : {Manager::kEventTypeCma, Manager::kEventTypeDummyService,
                               Manager::kEventTypeGestureService, Manager::kEventTypeDeviceMotionService})
    manager->setEventCallback(t, &onEvent, &events);
  EXPECT_FALSE(manager->isCoprocessorAvailable());
  EXPECT_FALSE(manager->isCmaAvailable());
  EXPECT_FALSE(manager->sendCMAServiceCommand("x", 1));
  EXPECT_FALSE(manager->isEventTypeAvailable(Manager::kEventTypeAtmosphericPressure));  // none recorded
  EXPECT_TRUE(manager->isEventTypeAvailable(Manager::kEventTypeGyro));
  EXPECT_FALSE(manager->isEventTypeAvailable(Manager::kEventTypeKeyboard));  // the stand-in has no keys

  // For a vendor event the usage page and usage decide the type: 0xFF0C with 5 stays vendor
  // defined and is logged as unhandled, 0xFF0C with 2 and 0xFF00 with 16 each have a type of their
  // own.
  plat::hid::Event vendor = plat::hid::Event::make(1, 0);
  vendor.vendorUsagePage = 0xFF0C;
  vendor.vendorUsage = 5;
  EXPECT_EQ(Manager::getMotionEventType(vendor), Manager::kEventTypeVendorDefined);
  vendor.vendorUsage = 2;
  EXPECT_EQ(Manager::getMotionEventType(vendor), Manager::kEventTypeDummyService);
  vendor.vendorUsagePage = 0xFF00;
  vendor.vendorUsage = 16;
  EXPECT_EQ(Manager::getMotionEventType(vendor), Manager::kEventTypeDeviceMotionLite);
  manager->onEvent(nullptr, nullptr, plat::hid::Event::make(0, 0));  // a null event only logs

  const std::string text = log.text();
  for (int t : {37, 38, 39, 40})
    EXPECT_THAT(text, HasSubstr("Trying to set properties for unknown event " + std::to_string(t)));
  EXPECT_THAT(text, HasSubstr("cmaHidDriverInterface NULL"));
  EXPECT_THAT(text, HasSubstr("Unhandled usage 5"));
  EXPECT_THAT(text, HasSubstr("Got null event,sender"));
  EXPECT_EQ(events.load(), 0);
}

// A plain TEST, because the fixture's SetUp would already have built a manager with the device set
// to true.
TEST(EvhidManagerDeviceTest, WithoutTheProviderMaskBitsNoSensorExistsWhateverTheRecordingHolds) {
  GXSensorStandInFixture::useDevice(false);
  rec::RecordingSpec spec;
  spec.sensors = {rec::kAccelerometer, rec::kGyro, rec::kMagnetometer, rec::kPressure};
  auto manager = GXSensorStandInFixture::managerOver(rec::writeRecording("/var/rec", spec));
  EXPECT_FALSE(manager->isEventTypeAvailable(Manager::kEventTypeAccelerometer));
  EXPECT_FALSE(manager->isEventTypeAvailable(Manager::kEventTypeGyro));
  EXPECT_FALSE(manager->isEventTypeAvailable(Manager::kEventTypeCompass));
  EXPECT_TRUE(manager->isEventTypeAvailable(Manager::kEventTypeAtmosphericPressure));  // not in the mask
}

}  // namespace

namespace {

TEST(EvhidManagerDeviceTest, ARecordingOthersMayWriteIsRefusedWithAnErrorAndNoSensorExists) {
  GXSensorStandInFixture::useDevice(true);
  rec::RecordingSpec spec;
  spec.sensors = {rec::kAccelerometer};
  const std::string path = rec::writeRecording("/var/rec", spec);
  // chmod goes straight to the system, so the path is mapped first. The mode changes after the
  // recording is written and before the manager reads it; 0666 adds the write bit for others.
  ASSERT_EQ(::chmod(plat::paths::map("/var/rec/samples.txt").c_str(), 0666), 0);
  GXLogCapture log;
  auto manager = GXSensorStandInFixture::managerOver(path);
  EXPECT_FALSE(manager->isEventTypeAvailable(Manager::kEventTypeAccelerometer));
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Could not create event system client. All bets are off"));
  EXPECT_THAT(text, HasSubstr("writable by others"));
}

}  // namespace

/*
 * Drives the Bluetooth service against a recorded stack and checks what its clients hear, what it
 * answers and what reaches the stack. The fixture runs the service in its own silo: a test fills
 * the recording, starts the service, injects events, then takes the notifications posted so far
 * and compares their order and fields. Those records cross from the client callback to the test
 * under a mutex, after the silo's queue has been given time to drain. The last test skips the
 * fixture and plays a recording from a file on a manual clock.
 */
#include "geofixd/Shared/GXBluetoothService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/bluetooth/RecordedStack.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/ScopedPlatformRoot.h"

using namespace GXBluetoothService_Type;
using ::testing::HasSubstr;
using plat::bluetooth::Event;

namespace {

// Derives the default name from the name, "car" giving "car-default", so a test can tell which of
// the two the service matched. The class is the same for each device made here.
plat::bluetooth::Device device(const std::string& address, const std::string& name, uint32_t type = 0) {
  plat::bluetooth::Device d;
  d.address = address;
  d.name = name;
  d.defaultName = name + "-default";
  d.deviceType = type;
  d.deviceClass = 0x240404;
  return d;
}

// The default mask 0x10 is nonzero on purpose: it must come back as serviceMask, while connects
// published by an attach carry 0.
Event serviceEvent(const plat::bluetooth::Device& d, int type, int event, uint32_t mask = 0x10) {
  Event e;
  e.kind = Event::Kind::Service;
  e.device = d;
  e.eventType = type;
  e.event = event;
  e.mask = mask;
  return e;
}

// The tests use 2 and 3 as session losses that lead to a new attach, and 7 as an event that is
// logged and publishes nothing.
Event sessionEvent(int n) {
  Event e;
  e.kind = Event::Kind::Session;
  e.session = n;
  return e;
}

struct Posted {
  int notification;
  NotificationData data;
};

class GXBluetoothServiceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Clients were built on a raw pointer to the service, so they go first, and inside the silo
    // where the service runs. A test that never started the service passes through here too.
    svc->sync([&] {
      clients.clear();
      if (service) service->shutdown();
    });
    // Lets blocks already queued in the silo run while the service object still exists, before it
    // is destroyed below.
    settle();
    svc->sync([&] {
      // The adapter was handed the service as a raw pointer, so it is released before the service.
      adapter.reset();
      service.reset();
    });
  }

  // Fill rec before calling this, since the service attaches in its constructor. The client joins
  // after that first attach and hears its outcome as kept records, which is why most tests discard
  // one take() first. The fixed clock stamps each device record with 1000.
  void start() {
    stack = std::make_shared<plat::bluetooth::RecordedStack>(rec);
    svc->sync([&] {
      service = std::make_unique<GXBluetoothService>(svc, stack, [] { return 1000.0; });
    });
    listen();
  }
  void listen() {
    svc->sync([&] {
      auto client = std::make_unique<GXBluetoothService::Client>(
          service.get(), svc,
          [this](int32_t, const Notification& n, const NotificationData& d, void*) {
            // Callbacks append here while the test thread may be taking the list, so both sides
            // lock.
            std::lock_guard<std::mutex> lock(mutex);
            posted.push_back({n, d});
          },
          nullptr);
      // Covers the whole range including 8, which has no enumerator; the cast is still valid
      // because Notification has int32_t as its fixed underlying type.
      for (int n = 0; n <= 10; ++n) client->registerForNotification(static_cast<Notification>(n));
      clients.push_back(std::move(client));
    });
  }
  // An event may queue a block that queues another, so one empty sync is not enough. Ten passes
  // cover a chain of about that many hops.
  void settle() {
    for (int i = 0; i < 10; ++i) svc->sync([] {});
  }
  std::vector<Posted> take() {
    // Settle before locking: a callback waiting for the mutex would block the silo, and a sync
    // made with the mutex held would then never return.
    settle();
    std::lock_guard<std::mutex> lock(mutex);
    // Moving out leaves the list empty, so the next take() returns just what was posted since.
    return std::move(posted);
  }
  static std::vector<int> kinds(const std::vector<Posted>& p) {
    std::vector<int> out;
    for (const Posted& x : p) out.push_back(x.notification);
    return out;
  }
  // Asks through the adapter instead of the service, building it once on first use. The reply
  // writes to a local by reference, so it has to run before the sync returns.
  bool adapterAnswer() {
    bool answer = false;
    svc->sync([&] {
      if (!adapter) {
        adapter = std::make_shared<GXBluetoothServiceAdapter>();
        adapter->initInSilo(svc);
        adapter->setValid(true);
        adapter->setAdaptedNotifier(service.get());
      }
      adapter->fetchHasConnectedDevicesWithReply([&](bool has) { answer = has; });
    });
    return answer;
  }
  void in(const std::function<void(GXBluetoothService*)>& f) {
    svc->sync([&] { f(service.get()); });
  }

  // Read when start() builds the stack; changes meant for the first attach must be made before
  // that.
  plat::bluetooth::Recording rec;
  std::shared_ptr<plat::bluetooth::RecordedStack> stack;
  std::shared_ptr<GXSilo> svc = GXDispatchSilo::create("GXBluetoothServiceTestSilo");
  std::unique_ptr<GXBluetoothService> service;
  std::shared_ptr<GXBluetoothServiceAdapter> adapter;
  std::vector<std::unique_ptr<GXBluetoothService::Client>> clients;
  std::mutex mutex;
  std::vector<Posted> posted;
};

TEST_F(GXBluetoothServiceTest, AttachPublishesConnectedDevicesThenPowerThenReady) {
  rec.connected = {device("00:11:22:33:44:01", "car", 17), device("00:11:22:33:44:02", "phone")};
  start();
  // The client came after the first attach and heard the kept records; a
  // session loss makes the stack attach again in front of it.
  take();
  // The loss publishes ready=false, then the new attach publishes a Connect and ServiceConnect
  // pair per device, the power state and finally ready=true.
  stack->inject(sessionEvent(3));
  auto p = take();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[0].notification, kNotificationSessionReady);
  EXPECT_FALSE(p[0].data.ready);
  // Drops the not-ready record so the indexes below count from the attach: 0 to 3 are the two
  // device pairs, 4 the power and 5 the ready state.
  p.erase(p.begin());
  ASSERT_EQ(kinds(p), (std::vector<int>{kNotificationConnect, kNotificationServiceConnect, kNotificationConnect,
                                        kNotificationServiceConnect, kNotificationPowerState,
                                        kNotificationSessionReady}));
  EXPECT_EQ(p[0].data.device.address, "00:11:22:33:44:01");
  EXPECT_EQ(p[0].data.device.deviceType, 17u);
  EXPECT_EQ(p[0].data.device.defaultName, "car-default");
  EXPECT_EQ(p[0].data.device.timestamp, 1000.0);
  // Devices found by an attach come from no service event, so there is no mask to report.
  EXPECT_EQ(p[0].data.serviceMask, 0u);
  EXPECT_EQ(p[2].data.device.address, "00:11:22:33:44:02");
  EXPECT_TRUE(p[4].data.powered);
  EXPECT_TRUE(p[5].data.ready);
  // One name for the attach at start and one for the attach after the loss.
  ASSERT_EQ(stack->sessionNames().size(), 2u);
  EXPECT_THAT(stack->sessionNames()[0], ::testing::MatchesRegex("com\\.zarvo\\.geofixd-[0-9]+-0x[0-9a-f]+\n"));
  EXPECT_TRUE(adapterAnswer());

  // A later client hears the kept records at once: the last connect among them.
  listen();
  auto late = take();
  std::vector<Posted> connects;
  for (const Posted& x : late)
    if (x.notification == kNotificationConnect) connects.push_back(x);
  // One kept record is held per notification, so the second device's connect has replaced the
  // first's. It also shows that the earlier client is not told again.
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].data.device.address, "00:11:22:33:44:02");
}

TEST_F(GXBluetoothServiceTest, ServiceEventsKeepTheConnectedDeviceMap) {
  start();
  take();
  const auto a = device("aa:00:00:00:00:01", "a"), b = device("aa:00:00:00:00:02", "b");
  // The steps share one service and build on each other, so their order matters. Device a enters
  // at step 1 and leaves at step 9; b never enters.
  struct Step {
    Event event;
    std::vector<int> published;
    bool hasDevices;
  } steps[] = {
      {serviceEvent(a, 0, 11), {kNotificationServiceConnect}, false},  // service connect alone adds nothing
      {serviceEvent(a, 0, 1), {kNotificationConnect}, true},
      {serviceEvent(a, 0, 1), {kNotificationConnect}, true},            // the same address again: one entry
      {serviceEvent(b, 1, 12), {kNotificationDisconnect}, true},        // unknown address: still published
      {serviceEvent(a, 2, 101), {kNotification2WayAudioConnect}, true},
      {serviceEvent(a, 2, 104), {kNotification2WayAudioDisconnect}, true},
      {serviceEvent(a, 2, 105), {}, true},
      {serviceEvent(a, 1, 13), {}, true},
      {serviceEvent(a, 5, 1), {}, true},
      {serviceEvent(a, 1, 12), {kNotificationDisconnect}, false},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    // A fresh capture for each step keeps the log checks below from matching text of an earlier
    // step.
    GXLogCapture log;
    stack->inject(steps[i].event);
    auto p = take();
    EXPECT_EQ(kinds(p), steps[i].published) << "step " << i;
    EXPECT_EQ(adapterAnswer(), steps[i].hasDevices) << "step " << i;
    if (!p.empty()) {
      EXPECT_EQ(p[0].data.serviceMask, 0x10u) << "step " << i;
    }
    if (i == 2) {
      EXPECT_THAT(log.text(), HasSubstr("currently 1 connected device(s)"));
    }
    if (i == 3) {
      // The count stays at 1 because the device leaving is b, while a is still in the map.
      EXPECT_THAT(log.text(), HasSubstr("disconnected from b/b-default @ aa:00:00:00:00:02 of type 0 - currently 1"));
    }
  }
  bool found = true;
  in([&](GXBluetoothService* s) { found = s->hasConnectedDevice("aa:00:00:00:00:01"); });
  EXPECT_FALSE(found);
}

TEST_F(GXBluetoothServiceTest, DeviceLookupsAndUnreadableDevices) {
  start();
  take();
  auto car = device("cc:00:00:00:00:01", "car", 22);
  stack->inject(serviceEvent(car, 0, 1));
  plat::bluetooth::Device bare;
  bare.address = "cc:00:00:00:00:02";  // names, type and class unreadable
  stack->inject(serviceEvent(bare, 0, 1));
  plat::bluetooth::Device noAddress;
  noAddress.name = "ghost";
  stack->inject(serviceEvent(noAddress, 0, 1));
  auto p = take();
  ASSERT_EQ(p.size(), 2u);  // the device without an address is dropped
  EXPECT_EQ(p[1].data.device.name, "");
  EXPECT_EQ(p[1].data.device.deviceClass, 0u);
  in([&](GXBluetoothService* s) {
    EXPECT_TRUE(s->hasConnectedDeviceWithType(22));
    EXPECT_TRUE(s->hasConnectedDeviceWithName("car"));
    EXPECT_TRUE(s->hasConnectedDeviceWithDefaultName("car-default"));
    EXPECT_TRUE(s->hasConnectedDeviceWithClass(0x240404));
    // Kept devices come from connects, which leave discoveryValue at 0, so looking up 0 matches
    // them.
    EXPECT_TRUE(s->hasConnectedDeviceWithDiscoveryValue(0));
    EXPECT_FALSE(s->hasConnectedDeviceWithType(17));
    EXPECT_FALSE(s->hasConnectedDeviceWithName("ghost"));
  });
}

TEST_F(GXBluetoothServiceTest, SessionLossPublishesNotReadyAndAttachesAgain) {
  rec.connected = {device("00:11:22:33:44:01", "car")};
  start();
  take();
  {
    GXLogCapture log;
    stack->inject(sessionEvent(7));
    // An event that is not a loss publishes nothing and starts no new attach; it leaves just a log
    // line.
    EXPECT_TRUE(take().empty());
    EXPECT_THAT(log.text(), HasSubstr("bluetooth session event 7"));
  }
  stack->inject(sessionEvent(2));
  auto p = take();
  ASSERT_GE(p.size(), 1u);
  EXPECT_EQ(p[0].notification, kNotificationSessionReady);
  EXPECT_FALSE(p[0].data.ready);
  EXPECT_EQ(stack->sessionNames().size(), 2u);
  EXPECT_EQ(kinds(p), (std::vector<int>{kNotificationSessionReady, kNotificationConnect, kNotificationServiceConnect,
                                        kNotificationPowerState, kNotificationSessionReady}));
  EXPECT_TRUE(p.back().data.ready);
}

TEST_F(GXBluetoothServiceTest, WhatChangesWhileTheSessionIsGoneHoldsAtTheNextAttach) {
  const auto car = device("00:11:22:33:44:01", "car");
  rec.connected = {car};
  // Played in one step, so the car leaves and the radio goes off before the
  // service has attached again.
  Event lost = sessionEvent(2), gone = serviceEvent(car, 1, 12), off;
  off.kind = Event::Kind::Power;
  off.power = 0;
  // Equal times make advanceTo(1) play all three in one step, in list order.
  for (Event* e : {&lost, &gone, &off}) e->time = 1;
  rec.events = {lost, gone, off};
  start();
  take();
  stack->advanceTo(1);
  auto p = take();
  // The next attach reads the stack as it now stands: no Connect for the car that left, and power
  // off. No Disconnect is published, since the car went while there was no session.
  EXPECT_EQ(kinds(p), (std::vector<int>{kNotificationSessionReady, kNotificationPowerState, kNotificationSessionReady}));
  ASSERT_EQ(p.size(), 3u);
  EXPECT_FALSE(p[1].data.powered);
  // Preset to the opposite of the expected answer, so a call that writes nothing fails the check.
  bool powered = true;
  in([&](GXBluetoothService* s) { s->getPower(powered); });
  EXPECT_FALSE(powered);
}

TEST_F(GXBluetoothServiceTest, PowerFollowsTheModuleState) {
  rec.modulePower = 0;
  start();
  auto p = take();
  bool powered = true;
  in([&](GXBluetoothService* s) { s->getPower(powered); });
  EXPECT_FALSE(powered);
  Event on;
  on.kind = Event::Kind::Power;
  // Of the values used here -1 reads as powered, while 0 and 1 read as not powered.
  on.power = -1;
  stack->inject(on);
  p = take();
  ASSERT_EQ(kinds(p), std::vector<int>{kNotificationPowerState});
  EXPECT_TRUE(p[0].data.powered);
  on.power = 1;
  stack->inject(on);
  p = take();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_FALSE(p[0].data.powered);
}

TEST_F(GXBluetoothServiceTest, DiscoveryEventsAndScan) {
  start();
  take();
  Event e;
  e.kind = Event::Kind::Discovery;
  e.device = device("dd:00:00:00:00:01", "tag");
  e.value = 77;
  for (int type : {0, 1, 2, 3}) {
    e.eventType = type;
    stack->inject(e);
  }
  auto p = take();
  // Event types 0, 1 and 2 map to the enumerators of the same number, whose values are 1, 3 and 2,
  // so adding one to the type would be wrong. Type 3 publishes nothing.
  EXPECT_EQ(kinds(p), (std::vector<int>{kNotificationDiscoveryEvent0, kNotificationDiscoveryEvent1,
                                        kNotificationDiscoveryEvent2}));
  EXPECT_EQ(p[0].data.device.discoveryValue, 77u);
  bool scanned = false;
  in([&](GXBluetoothService* s) { scanned = s->scan(); });
  EXPECT_TRUE(scanned);
  EXPECT_EQ(stack->discoveryScans(), 1);
  stack->inject(sessionEvent(1));
  take();
  in([&](GXBluetoothService* s) { s->shutdown(); });
  GXLogCapture log;
  in([&](GXBluetoothService* s) { scanned = s->scan(); });
  EXPECT_FALSE(scanned);
  EXPECT_THAT(log.text(), HasSubstr("no session or agent available - cannot scan"));
}

TEST_F(GXBluetoothServiceTest, AFHMaps) {
  uint8_t map[10];
  // A set bit means the channel may be used. Channels 0 to 78 fill 79 of the 80 bits, so with
  // nothing to avoid the last byte is 0x7F.
  ASSERT_TRUE(GXBluetoothService::getAFHBitmapFromIntArray(map, nullptr, 0));
  EXPECT_EQ(std::vector<uint8_t>(map, map + 10),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  // Channel c clears bit c % 8 of byte c / 8. For example, 70 clears bit 6 of byte 8, giving 0xBF,
  // and 77 and 78 clear bits 5 and 6 of byte 9, turning 0x7F into 0x1F.
  const uint32_t ten[] = {0, 1, 2, 3, 8, 9, 40, 70, 77, 78};
  ASSERT_TRUE(GXBluetoothService::getAFHBitmapFromIntArray(map, ten, 10));
  EXPECT_EQ(map[0], 0xF0);
  EXPECT_EQ(map[1], 0xFC);
  EXPECT_EQ(map[5], 0xFE);
  EXPECT_EQ(map[8], 0xBF);
  EXPECT_EQ(map[9], 0x1F);
  const uint32_t eleven[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  {
    GXLogCapture log;
    EXPECT_FALSE(GXBluetoothService::getAFHBitmapFromIntArray(map, eleven, 11));
    EXPECT_THAT(log.text(), HasSubstr("Max AFH channels cannot exceed 10 - input 11"));
  }
  {
    // A channel above 78 is logged and skipped without failing the call: 5 still clears its bit,
    // giving 0xDF, and byte 9 keeps 0x7F.
    const uint32_t high[] = {79, 5};
    GXLogCapture log;
    EXPECT_TRUE(GXBluetoothService::getAFHBitmapFromIntArray(map, high, 2));
    EXPECT_THAT(log.text(), HasSubstr("AFH channel 79 cannot exceed 78"));
    EXPECT_EQ(map[0], 0xDF);
    EXPECT_EQ(map[9], 0x7F);
  }

  start();
  take();
  {
    GXLogCapture log;
    bool ok = false;
    in([&](GXBluetoothService* s) { ok = s->clearAFHSettings(); });
    EXPECT_TRUE(ok);
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("Clearing AFH map."));
    EXPECT_THAT(text, HasSubstr("Setting AFH map: ff ff ff ff ff ff ff ff ff 7f  - result: 0"));
  }
  bool ok = false;
  in([&](GXBluetoothService* s) { ok = s->setAFHChannelAvoidance(eleven, 11); });
  EXPECT_FALSE(ok);
  const auto maps = stack->afhMaps();
  // The one map is from the clear; the list of eleven was turned down before it reached the stack.
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0][9], 0x7F);
}

TEST_F(GXBluetoothServiceTest, AFHResult202IsARefusal) {
  rec.afhResult = 202;
  start();
  take();
  bool ok = true;
  const uint32_t channels[] = {12};
  in([&](GXBluetoothService* s) { ok = s->setAFHChannelAvoidance(channels, 1); });
  EXPECT_FALSE(ok);
  // The map did reach the stack, with channel 12 clearing bit 4 of byte 1; it is the result code
  // that makes the call answer false.
  ASSERT_EQ(stack->afhMaps().size(), 1u);
  EXPECT_EQ(stack->afhMaps()[0][1], 0xEF);
}

TEST_F(GXBluetoothServiceTest, RefusedAttachIsLoggedAndNotRetried) {
  rec.attachRefused = true;
  // Capturing starts before start() because the attach fails inside the service's constructor.
  GXLogCapture log;
  start();
  EXPECT_TRUE(take().empty());
  EXPECT_THAT(log.text(), HasSubstr("could not attach bluetooth session"));
  bool ok = true;
  in([&](GXBluetoothService* s) { ok = s->clearAFHSettings(); });
  EXPECT_FALSE(ok);
  // The refused attempt is counted too, so 1 means the later AFH call did not try to attach again.
  EXPECT_EQ(stack->sessionNames().size(), 1u);
}

// The recording named by the settings plays on the monotonic clock: setting
// the system time forward plays nothing ahead, setting it back holds nothing.
TEST(GXBluetoothServiceRecording, TheSystemTimeSetForwardOrBackMovesNoRecordedEvent) {
  // Comes first because the recording's path is resolved under this root.
  plat::testing::ScopedPlatformRoot root;
  using V = plat::Value;
  auto connect = [](double time, const char* address) {
    return V::dictionary({{"Time", V::float64(time)},
                          {"Service", V::dictionary({{"Device", V::dictionary({{"Address", V::string(address)}})},
                                                     {"EventType", V::int32(0)},
                                                     {"Event", V::int32(1)}})}});
  };
  ASSERT_TRUE(GXTestWritePlist(
      "/var/mobile/Library/bluetooth.plist",
      V::dictionary({{"Events", V::array({connect(10, "AA"), connect(20, "BB"), connect(30, "CC")})}})));
  ASSERT_TRUE(GXDaemonSettings::instance()->set("BluetoothRecording", std::string("/var/mobile/Library/bluetooth.plist")));
  // Must exist before the service is created, since the recording's timeline starts at that
  // moment.
  plat::ManualClock clock;
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXBluetoothServiceRecordingTestSilo");
  std::unique_ptr<GXBluetoothService> service;
  silo->sync([&] { service = GXBluetoothService::create(silo); });
  // A tick's events are queued in the silo before advance() returns.
  auto connected = [&](const char* address) {
    bool has = false;
    // Gives events queued by the tick their turn in the silo; the answer of the last pass counts.
    for (int i = 0; i < 3; ++i) silo->sync([&] { has = service->hasConnectedDevice(address); });
    return has;
  };
  clock.advance(10.5);
  EXPECT_TRUE(connected("AA"));
  EXPECT_FALSE(connected("BB"));
  // Moves the system time alone. A timeline following it would stand near -3580 s after the next
  // advance and BB would not have played.
  clock.stepReference(-3600);
  clock.advance(10.0);
  EXPECT_TRUE(connected("BB")) << "20.5 s into the recording";
  // The system time is now 3600 s ahead in total, which would already have played CC, due at 30 s,
  // if the timeline followed it.
  clock.stepReference(7200);
  clock.advance(1.0);
  EXPECT_FALSE(connected("CC")) << "21.5 s into the recording";
  silo->sync([&] {
    service->shutdown();
    service.reset();
  });
}

}  // namespace

// The proximity bridge over the recorded stack's proximity side: states,
// beacons and zone transitions are recorded or injected; callbacks run in
// the test's silo.
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Shared/GXZPBridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/bluetooth/RecordedProximity.h"
#include "platform/bluetooth/RecordedStack.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

// The last test builds a bridge without a proximity of its own and falls back on the vended
// Bluetooth service, so the adapter class has to be registered under its name before that test
// runs.
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXBluetoothServiceAdapter>("GXBluetoothServiceAdapter");
}));

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

namespace bt = plat::bluetooth;
using V = plat::Value;
using ::testing::HasSubstr;

// The state value matters to the Power, ScannerState and TrackerState events; beacon and zone
// events leave it at 0 and fill in other fields instead.
bt::ProximityEvent event(bt::ProximityEvent::Kind kind, int32_t state = 0) {
  bt::ProximityEvent e;
  e.kind = kind;
  e.state = state;
  return e;
}

bt::ProximityEvent beacon(plat::ValueRef data) {
  bt::ProximityEvent e = event(bt::ProximityEvent::Kind::Beacon);
  e.device = "beacon-1";
  e.data = std::move(data);
  return e;
}

// The event carries only the advertisement bytes, never the zone's identifier. Two zones with the
// same UUID, major and minor therefore give identical events, and an event made from the door is
// just as much one for the porch.
bt::ProximityEvent zoneEvent(bool entered, const GXZPZoneRef& zone) {
  bt::ProximityEvent e = event(entered ? bt::ProximityEvent::Kind::ZoneEntered : bt::ProximityEvent::Kind::ZoneExited);
  e.zone = zone->advertisementData();
  return e;
}

// Builds a new dictionary on every call, so a test can remove entries from its copy without
// touching the next beacon. It lists two types, of which only the company one counts towards the
// type mask.
plat::ValueRef companyBeacon() {
  return V::dictionary({{"kPebbletID", V::string("id-1")},
                        {"kPebbletTypes", V::array({V::string("Other"), V::string("ZPPebbletCompany")})},
                        {"kPebbletRSSI", V::int32(-60)},
                        {"kPebbletTx", V::int32(-59)},
                        {"kPebbletAdvertisingChannel", V::int32(38)},
                        {"kPebbletCompanyUUID", V::string("E2C56DB5-DFFB-48D2-B060-D0F5A71096E0")},
                        {"kPebbletCompanyMajor", V::int32(1)},
                        {"kPebbletCompanyMinor", V::int32(2)}});
}

// Keeps the order in which the dictionary yields its entries, so comparisons with a literal list
// check order as well as content. A null dictionary gives an empty list.
std::vector<std::string> keys(const plat::ValueRef& dict) {
  std::vector<std::string> out;
  if (dict) for (const auto& [k, v] : dict->entries()) out.push_back(k);
  return out;
}

class GXZPBridgeTest : public ::testing::Test {
 protected:
  // Replaces both the recorded proximity and the bridge, so request history and handlers start
  // afresh. It settles at the end because work queued while the bridge is set up must be done
  // before a test reads its state.
  void make(bt::ProximityRecording recording = {}) {
    proximity = std::make_shared<bt::RecordedProximity>(std::move(recording));
    bridge = GXZPBridge::initWithQueue(silo, proximity);
    settle();
  }
  // Every callback queued so far has run.
  void settle() {
    // The empty task serves as a barrier: sync returns once it has run, behind the work queued
    // before it.
    silo->sync([] {});
  }
  // Settling after the injection lets a test read what its handlers collected on the very next
  // line.
  void play(const bt::ProximityEvent& e) {
    proximity->inject(e);
    settle();
  }
  std::vector<std::pair<std::string, plat::ValueRef>> requests() { return proximity->requests(); }
  // Returns null if no request of that name was ever sent to the current proximity, which tests
  // use to show that something was not sent. The search covers the whole history since make, not
  // just the latest step.
  plat::ValueRef lastRequest(const char* name) {
    plat::ValueRef found;
    for (const auto& [n, dict] : requests())
      if (n == name) found = dict;
    return found;
  }

  // One silo serves every bridge a test makes. Being declared first, it is destroyed last, after
  // the fixture has let go of the bridge and the proximity.
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXZPBridgeTestSilo");
  std::shared_ptr<bt::RecordedProximity> proximity;
  std::shared_ptr<GXZPBridge> bridge;
  // The same UUID as in companyBeacon. It stays optional because the zone factory takes it that
  // way; without a value the zones would have no advertisement bytes and could not be tracked.
  const std::optional<GXZPZone::UUID> uuid = GXZPZone::parseUUID("E2C56DB5-DFFB-48D2-B060-D0F5A71096E0");
};

TEST_F(GXZPBridgeTest, TheStateFollowsTheRecordedComponentStates) {
  struct Case {
    int32_t power, scanner, tracker;
    int64_t state;
  };
  // State 1 needs power 1 and both components at 3. A 2 in any place, with the others at a usable
  // value, gives 2. Any other value gives 0 and outranks a 2: 2/1/2 is 0 because of the scanner's
  // 1.
  const Case cases[] = {
      {1, 3, 3, 1}, {1, 2, 3, 2}, {1, 3, 2, 2}, {2, 3, 3, 2}, {2, 2, 2, 2},
      {1, 1, 3, 0}, {2, 1, 2, 0}, {0, 3, 3, 0}, {7, 3, 3, 0}, {1, 3, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.power << "/" << c.scanner << "/" << c.tracker);
    bt::ProximityRecording rec;
    rec.power = c.power;
    rec.scannerState = c.scanner;
    rec.trackerState = c.tracker;
    // A fresh bridge for each row: the state must come from what the component reports at the
    // start, since no event is played.
    make(std::move(rec));
    EXPECT_EQ(bridge->state(), c.state);
    // The power value is passed through as it is, even the 7 that makes the state 0.
    EXPECT_EQ(bridge->zpPowerState(), c.power);
  }
}

TEST_F(GXZPBridgeTest, StateHandlersHearEachChangeOnce) {
  make();
  std::vector<int64_t> heard;
  // The values below are power/scanner/tracker. The default recording starts at 1/3/3, which is
  // state 1.
  silo->sync([&] { bridge->registerForStateUpdates([&](int64_t s) { heard.push_back(s); }); });
  EXPECT_EQ(heard, std::vector<int64_t>{1});  // at once, with the current state
  play(event(bt::ProximityEvent::Kind::ScannerState, 3));  // unchanged: nothing
  // 1/3/2 is state 2, the first change to be heard.
  play(event(bt::ProximityEvent::Kind::TrackerState, 2));
  play(event(bt::ProximityEvent::Kind::Power, 2));  // still off
  // 2/0/2 is state 0, because the scanner's 0 outranks the two that are off.
  play(event(bt::ProximityEvent::Kind::ScannerState, 0));
  // 2/0/3 is still 0, so nothing is heard until the scanner returns: 2/3/3 is then 2, and power 1
  // makes it 1.
  play(event(bt::ProximityEvent::Kind::TrackerState, 3));
  play(event(bt::ProximityEvent::Kind::ScannerState, 3));
  play(event(bt::ProximityEvent::Kind::Power, 1));
  EXPECT_EQ(heard, (std::vector<int64_t>{1, 2, 0, 2, 1}));
  silo->sync([&] { bridge->unregisterForStateUpdates(); });
  // Without a handler the bridge still follows the components: the state moves to 2 while the list
  // stays at five.
  play(event(bt::ProximityEvent::Kind::Power, 2));
  EXPECT_EQ(heard.size(), 5u);
  EXPECT_EQ(bridge->state(), 2);
}

TEST_F(GXZPBridgeTest, AStateHandlerMayReplaceItselfWhileItRuns) {
  make();
  std::vector<std::string> heard;
  // Captures big enough to live outside the handler object: they must stay
  // valid for the rest of the call that drops the handler.
  const std::string first = "first handler, long enough to need its own storage";
  const std::string second = "second handler, long enough to need its own storage";
  silo->sync([&] {
    // The strings are captured by value and so belong to the handler object. The second push of
    // first comes after that object was unregistered and replaced, and reads valid memory only if
    // the bridge keeps the running handler alive until it returns.
    bridge->registerForStateUpdates([this, &heard, first, second](int64_t) {
      bridge->unregisterForStateUpdates();
      heard.push_back(first);
      bridge->registerForStateUpdates([&heard, second](int64_t) { heard.push_back(second); });
      heard.push_back(first);
    });
  });
  // The second handler is called with the current state inside its own registration, while the
  // first is still running, hence its place in the middle.
  EXPECT_EQ(heard, (std::vector<std::string>{first, second, first}));
  // Power 2 is a real change of state, so the handler now registered must be called; only the
  // second one is left.
  play(event(bt::ProximityEvent::Kind::Power, 2));
  EXPECT_EQ(heard.back(), second);
}

TEST_F(GXZPBridgeTest, ScansRegisterTheirTypesAndBeaconsBecomeFlatRecords) {
  make();
  // The handler runs in the silo while the scans are started from the test's thread, so the pushes
  // are guarded. The reads further down come after play has settled.
  std::mutex mutex;
  std::vector<plat::ValueRef> records;
  auto handler = [&](const plat::ValueRef& record, const plat::ValueRef& error) {
    EXPECT_EQ(error, nullptr);
    std::lock_guard<std::mutex> lock(mutex);
    records.push_back(record);
  };
  struct Case {
    int64_t types;
    std::vector<std::string> list;
  };
  // Types is a bit mask in which 1 stands for the company type. The 2 has no type name and adds
  // nothing to the list, so 2 registers the same empty list as 0, and 3 the same as 1. The last
  // row has to be a company scan, because the beacons below are matched against it.
  for (const Case& c : {Case{1, {"ZPPebbletCompany"}}, Case{0, {}}, Case{2, {}}, Case{3, {"ZPPebbletCompany"}}}) {
    bridge->startScanForBeaconTypes(c.types, handler);
    // There is no settle here: both requests are on record by the time the start call returns. The
    // old registrations are dropped before the new one is made, so scans replace each other
    // instead of adding up.
    const auto sent = requests();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2].first, "unregisterAllDeviceRegistrations");
    EXPECT_EQ(sent.back().first, "registerForDevices");
    std::vector<std::string> list;
    for (const plat::ValueRef& t : sent.back().second->entry("kPebbletTypes")->elements()) list.push_back(t->str());
    EXPECT_EQ(list, c.list) << c.types;
  }

  // Taken before the beacon is played, as the lower bound for the discovery time that the bridge
  // stamps on the record.
  const double before = GXCommonGetCurrentReferenceTime();
  play(beacon(companyBeacon()));
  // Four scans were started with this handler, yet one beacon gives one record, since only the
  // last scan is in force.
  ASSERT_EQ(records.size(), 1u);
  const plat::ValueRef full = records[0];
  // The eight beacon entries become nine: the type list turns into typeMask and discovered is
  // added.
  EXPECT_EQ(keys(full), (std::vector<std::string>{"beaconID", "channel", "discovered", "major", "minor", "proximityUUID",
                                                  "rssi", "tx", "typeMask"}));
  EXPECT_EQ(full->entry("beaconID")->str(), "id-1");
  // Starts at 0 so that a failed conversion cannot pass for the expected 1. The type named Other
  // sets no bit.
  int64_t mask = 0;
  full->entry("typeMask")->numberAs(mask);
  EXPECT_EQ(mask, 1);
  EXPECT_GE(full->entry("discovered")->dateValue(), before);

  // Without an RSSI the group stops after the type mask; the company
  // entries stand on their own.
  plat::ValueRef noRssi = companyBeacon();
  // The beacon still carries its channel and tx, but both are left out along with rssi and
  // discovered. The minor is removed as well, to show that the major and the UUID do not depend on
  // it.
  noRssi->removeEntry("kPebbletRSSI");
  noRssi->removeEntry("kPebbletCompanyMinor");
  play(beacon(noRssi));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(keys(records[1]), (std::vector<std::string>{"beaconID", "major", "proximityUUID", "typeMask"}));
  plat::ValueRef noId = companyBeacon();
  // Without an ID even the type mask is dropped, although the type list is still there; only the
  // company entries are left.
  noId->removeEntry("kPebbletID");
  play(beacon(noId));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(keys(records[2]), (std::vector<std::string>{"major", "minor", "proximityUUID"}));

  // A beacon of another type matches no company scan; a scan for any type
  // hears it, without company entries.
  plat::ValueRef other = V::dictionary({{"kPebbletID", V::string("id-2")}, {"kPebbletTypes", V::array({V::string("Other")})},
                                        {"kPebbletCompanyMajor", V::int32(9)}});
  play(beacon(other));
  EXPECT_EQ(records.size(), 3u);
  // Types 0 registers an empty list, which matches any beacon.
  bridge->startScanForBeaconTypes(0, handler);
  play(beacon(other));
  ASSERT_EQ(records.size(), 4u);
  // The beacon has a major of 9, but as its type is not the company one, no major is reported. It
  // has no RSSI either, so the first group ends at the type mask.
  EXPECT_EQ(keys(records[3]), (std::vector<std::string>{"beaconID", "typeMask"}));

  // Stopping both withdraws the registrations and drops the handler, so the company beacon played
  // next finds nobody to hear it.
  bridge->stopScan();
  EXPECT_EQ(requests().back().first, "unregisterAllDeviceRegistrations");
  EXPECT_EQ(bridge->updateHandler(), nullptr);
  play(beacon(companyBeacon()));
  EXPECT_EQ(records.size(), 4u);
}

TEST_F(GXZPBridgeTest, ZonesHearTheirTransitionsAndReleasesAreSent) {
  make();
  struct Heard {
    std::string zone;
    int64_t state;
  };
  std::vector<Heard> heard;
  auto handler = [&](const GXZPZoneRef& zone, int64_t state, const plat::ValueRef& error) {
    EXPECT_EQ(error, nullptr);
    heard.push_back({zone->identifier(), state});
  };
  // The identifiers differ, so these are two zones to the bridge, while the tracker sees a single
  // advertisement.
  auto door = GXZPZone::initWithProximityUUID(uuid, 1, 2, "door");
  auto porch = GXZPZone::initWithProximityUUID(uuid, 1, 2, "porch");  // the same advertisement
  auto hall = GXZPZone::initWithProximityUUID(uuid, 7, 8, "hall");
  GXLogCapture log;
  // The wanted states are a bit mask, 1 for entry and 2 for exit; 3 sets both flags in the
  // request.
  EXPECT_TRUE(bridge->startTrackingZone(door, 3, handler));
  plat::ValueRef sent = lastRequest("registerForZoneChanges");
  ASSERT_TRUE(sent);
  EXPECT_TRUE(sent->entry("ZTZoneEntry")->boolValue());
  EXPECT_TRUE(sent->entry("ZTZoneExit")->boolValue());
  ASSERT_EQ(sent->entry("ZTZonesArray")->size(), 1u);
  EXPECT_EQ(sent->entry("ZTZonesArray")->elements()[0]->bytes(), door->advertisementData());
  // 2 asks for the exit only, and this request replaces the door's 3 for the shared bytes.
  EXPECT_TRUE(bridge->startTrackingZone(porch, 2, handler));
  sent = lastRequest("registerForZoneChanges");
  EXPECT_FALSE(sent->entry("ZTZoneEntry")->boolValue());
  EXPECT_TRUE(sent->entry("ZTZoneExit")->boolValue());
  // States 0: refused, nothing stored; no advertisement data: refused, the
  // handler kept.
  const size_t count = requests().size();
  EXPECT_FALSE(bridge->startTrackingZone(hall, 0, handler));
  EXPECT_FALSE(bridge->startTrackingZone(GXZPZone::initWithProximityUUID(std::nullopt, 1, 2, "nowhere"), 1, handler));
  EXPECT_EQ(requests().size(), count);

  // The tracker keeps the last registration of the bytes (exit only), so an
  // entry is not reported; the exit reaches both zones of that advertisement.
  play(zoneEvent(true, door));
  EXPECT_TRUE(heard.empty());
  play(zoneEvent(false, door));
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].zone, "door");
  EXPECT_EQ(heard[1].zone, "porch");
  // The state handed to a handler uses the same values as the mask: 2 for an exit, and 1 for the
  // entry below.
  EXPECT_EQ(heard[0].state, 2);
  // Registering the porch again with 1 changes the shared registration to entry only, so both
  // zones hear the next entry.
  EXPECT_TRUE(bridge->startTrackingZone(porch, 1, handler));
  play(zoneEvent(true, porch));
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_EQ(heard[2].state, 1);
  EXPECT_EQ(heard[3].state, 1);
  play(zoneEvent(true, hall));  // not registered: not reported
  EXPECT_EQ(heard.size(), 4u);

  // A handler may call back into the bridge: the door stops itself.
  EXPECT_TRUE(bridge->startTrackingZone(door, 1, [&](const GXZPZoneRef& zone, int64_t state, const plat::ValueRef&) {
    heard.push_back({zone->identifier(), state});
    // This changes the set of tracked zones while the bridge is still going through it to deliver
    // the transition. The porch must nevertheless hear the same entry, which takes the count from
    // 4 to 6.
    bridge->stopTrackingZone(zone);
  }));
  play(zoneEvent(true, door));
  ASSERT_EQ(heard.size(), 6u);
  // The porch still carries those bytes: they stay registered for it, and
  // its release, the last of them, sends it.
  EXPECT_FALSE(lastRequest("unregisterForZoneChanges"));
  // Only the porch is left for these bytes, so one call is added instead of two.
  play(zoneEvent(true, door));
  ASSERT_EQ(heard.size(), 7u);
  EXPECT_EQ(heard.back().zone, "porch");
  bridge->stopTrackingZone(porch);
  const plat::ValueRef release = lastRequest("unregisterForZoneChanges");
  ASSERT_TRUE(release);
  // A release names the bytes alone; the entry and exit flags belong to registrations.
  EXPECT_EQ(keys(release), std::vector<std::string>{"ZTZonesArray"});
  play(zoneEvent(true, door));  // released
  EXPECT_EQ(heard.size(), 7u);

  // The request goes out even though the door and the porch were already released one by one.
  bridge->stopTrackingZones();
  EXPECT_EQ(requests().back().first, "unregisterAllZoneChanges");
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Tracker registering zone,{ZTZoneEntry = 1; ZTZoneExit = 1; ZTZonesArray = (<e2c56db5 "));
  // The 20 bytes are printed in groups of four, and the last group, 00010002, holds major 1 and
  // minor 2.
  EXPECT_THAT(text, HasSubstr("Tracker entered zone,<e2c56db5 dffb48d2 b060d0f5 a71096e0 00010002>."));
  EXPECT_THAT(text, HasSubstr("Tracker unregistering zone,{ZTZonesArray = (<e2c56db5 "));
}

TEST_F(GXZPBridgeTest, AZoneStoppedDuringADispatchHearsNoMore) {
  make();
  std::vector<std::string> heard;
  auto door = GXZPZone::initWithProximityUUID(uuid, 1, 2, "door");
  auto porch = GXZPZone::initWithProximityUUID(uuid, 1, 2, "porch");  // the same advertisement, called after
  auto quiet = [&](const GXZPZoneRef& zone, int64_t, const plat::ValueRef&) { heard.push_back(zone->identifier()); };
  // The door's handler stops the porch, or every zone: neither the porch nor
  // a zone given a new handler meanwhile hears the transition under way.
  struct Case {
    const char* name;
    // Runs inside the door's handler, after the door has been noted and before the porch's turn in
    // the same dispatch.
    std::function<void()> step;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"one zone", [&] { bridge->stopTrackingZone(porch); }, {"door"}},
      {"every zone", [&] { bridge->stopTrackingZones(); }, {"door"}},
      {"a new handler",
       [&] {
         // Registering the porch again replaces its handler in mid-dispatch. The old handler is
         // gone and the new one was not there when the transition came in, so neither is called.
         bridge->startTrackingZone(porch, 3, [&](const GXZPZoneRef&, int64_t, const plat::ValueRef&) {
           heard.push_back("new porch");
         });
       },
       {"door"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heard.clear();
    // Clears the zones left by the previous case, which for the last one would include a porch
    // with a new handler.
    bridge->stopTrackingZones();
    ASSERT_TRUE(bridge->startTrackingZone(door, 3, [&](const GXZPZoneRef& zone, int64_t, const plat::ValueRef&) {
      heard.push_back(zone->identifier());
      c.step();
    }));
    ASSERT_TRUE(bridge->startTrackingZone(porch, 3, quiet));
    play(zoneEvent(true, door));
    EXPECT_EQ(heard, c.expected);
  }
  // A registration failure reaches no zone stopped meanwhile either.
  bt::ProximityRecording rec;
  rec.zoneRegistrationError = "too many zones";
  make(std::move(rec));
  heard.clear();
  // In a single silo task all four calls are made before the first failure is delivered. The porch
  // is thus registered for the second time when the door's handler first stops it.
  silo->sync([&] {
    bridge->startTrackingZone(door, 1, [&](const GXZPZoneRef& zone, int64_t, const plat::ValueRef&) {
      heard.push_back(zone->identifier());
      bridge->stopTrackingZone(porch);
    });
    bridge->startTrackingZone(porch, 1, quiet);
    bridge->stopTrackingZone(porch);
    bridge->startTrackingZone(porch, 1, quiet);
  });
  settle();
  // Three failures (door, porch, porch again) each reach the door; the porch,
  // stopped by the door's first call, none.
  EXPECT_EQ(heard, (std::vector<std::string>{"door", "door", "door"}));
}

TEST_F(GXZPBridgeTest, StoppingOneOfTwoZonesOfOneAdvertisementKeepsTheOtherTracked) {
  make();
  std::vector<std::string> heard;
  auto handler = [&](const GXZPZoneRef& zone, int64_t, const plat::ValueRef&) { heard.push_back(zone->identifier()); };
  auto door = GXZPZone::initWithProximityUUID(uuid, 1, 2, "door");
  auto porch = GXZPZone::initWithProximityUUID(uuid, 1, 2, "porch");
  ASSERT_TRUE(bridge->startTrackingZone(door, 3, handler));
  ASSERT_TRUE(bridge->startTrackingZone(porch, 3, handler));
  // Marks where the history stands, so that only requests caused by the stop are examined.
  const size_t before = requests().size();
  bridge->stopTrackingZone(porch);
  // The bytes stay registered for the door, which is still tracked.
  for (size_t i = before; i < requests().size(); ++i) EXPECT_NE(requests()[i].first, "unregisterForZoneChanges");
  // Both zones share one handler, so the list would also show the porch if stopping it had not
  // taken effect.
  play(zoneEvent(true, door));
  EXPECT_EQ(heard, std::vector<std::string>{"door"});
  // The last zone of those bytes releases them.
  bridge->stopTrackingZone(door);
  ASSERT_TRUE(lastRequest("unregisterForZoneChanges"));
  play(zoneEvent(true, door));
  EXPECT_EQ(heard, std::vector<std::string>{"door"});
}

TEST_F(GXZPBridgeTest, RegistrationFailuresReachTheHandlersWithState0) {
  bt::ProximityRecording rec;
  rec.scanRegistrationError = "scanner busy";
  rec.zoneRegistrationError = "too many zones";
  make(std::move(rec));
  std::vector<plat::ValueRef> errors;
  // A failed scan registration comes through the same handler as the beacons, with a null record
  // and the error in its place.
  bridge->startScanForBeaconTypes(1, [&](const plat::ValueRef& record, const plat::ValueRef& error) {
    EXPECT_EQ(record, nullptr);
    errors.push_back(error);
    bridge->stopScan();  // back into the bridge from the handler
  });
  // The failure is delivered through the silo, not from within the start call.
  settle();
  ASSERT_EQ(errors.size(), 1u);
  ASSERT_TRUE(errors[0]->is(plat::Kind::Error));
  EXPECT_EQ(errors[0]->str(), "scanner busy");

  struct Heard {
    std::string zone;
    int64_t state;
    std::string error;
  };
  std::vector<Heard> heard;
  auto handler = [&](const GXZPZoneRef& zone, int64_t state, const plat::ValueRef& error) {
    // A missing error is noted as an empty string, which then fails the comparison with the
    // expected text.
    heard.push_back({zone->identifier(), state, error ? error->str() : ""});
  };
  GXLogCapture log;
  auto door = GXZPZone::initWithProximityUUID(uuid, 1, 2, "door");
  // All three in one task of the silo: the failures come after.
  silo->sync([&] {
    // True means only that the request was accepted and sent. The tracker's refusal arrives later,
    // through the handler.
    EXPECT_TRUE(bridge->startTrackingZone(door, 1, handler));
    bridge->startTrackingZone(GXZPZone::initWithProximityUUID(uuid, 1, 2, "porch"), 1, handler);
    bridge->startTrackingZone(GXZPZone::initWithProximityUUID(uuid, 3, 4, "hall"), 1, handler);
  });
  settle();
  // Each failed registration names its zone's bytes: door and porch share
  // theirs, so each of their failures reaches both.
  ASSERT_EQ(heard.size(), 5u);
  // State 0 is neither entry nor exit, so a handler can tell a failure from a transition by the
  // state alone.
  for (const Heard& h : heard) {
    EXPECT_EQ(h.state, 0);
    EXPECT_EQ(h.error, "too many zones");
  }
  // The hall has bytes of its own and was registered last, so its single failure is the fifth
  // call: two for the door's, two for the porch's, one for the hall's.
  EXPECT_EQ(heard.back().zone, "hall");
  EXPECT_THAT(log.text(), HasSubstr("Tracker failed to register zones,{ZTZoneEntry = 1; ZTZoneExit = 0; ZTZonesArray = "));
}

TEST_F(GXZPBridgeTest, TheBluetoothServicesRecordedStackPlaysTheProximityTimeline) {
  bt::Recording rec;
  rec.proximity.trackerState = 2;
  bt::ProximityEvent on = event(bt::ProximityEvent::Kind::TrackerState, 3);
  // The event lies on the recording's timeline and is played when the stack's time reaches 1,
  // instead of being injected.
  on.time = 1;
  rec.proximity.events.push_back(on);
  auto stack = std::make_shared<bt::RecordedStack>(std::move(rec));
  // Built without make, because the proximity belongs to the stack. The fixture's own proximity
  // stays null here, so play and requests cannot be used in this test.
  bridge = GXZPBridge::initWithQueue(silo, stack->proximity());
  settle();
  EXPECT_EQ(bridge->state(), 2);
  stack->advanceTo(0.5);
  settle();
  EXPECT_EQ(bridge->state(), 2);
  // An event is due at its exact time, so advancing to 1 is enough to play it.
  stack->advanceTo(1);
  settle();
  EXPECT_EQ(bridge->state(), 1);

  // Without a proximity given, the vended Bluetooth service's stack (its
  // default recording: powered, components on).
  ASSERT_TRUE(GXBluetoothServiceAdapter::getSilo());
  auto vended = GXZPBridge::initWithQueue(silo);
  // Polled, because settle only waits for the test's own silo and the vended service has another.
  ASSERT_TRUE(plat::testing::eventually([&] { return vended->state() == 1; }));
}

}  // namespace

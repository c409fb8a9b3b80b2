/*
 * Checks how recordings are read from property lists and how the recorded stack plays them. The
 * parsing tests build a value tree, encode it as XML and parse the bytes, so they cover the same
 * path as a file does. The stack tests fill a Recording by hand, collect the stack's callbacks in
 * a local queue and run them themselves. Results that come through a callback, such as the session
 * handle, are therefore there only after the queue has been run.
 */
#include "platform/bluetooth/Recording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/bluetooth/RecordedStack.h"
#include "platform/plist/Plist.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::Value;
using plat::ValueRef;
using plat::bluetooth::Event;

// EXPECT_TRUE does not stop the test: if encoding fails, the test is marked failed and goes on
// with whatever out holds.
std::vector<uint8_t> encode(const ValueRef& v) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(plat::plist::encode(*v, plat::plist::Format::Xml, out));
  return out;
}

// A device with nothing but an address, so its other fields stay absent.
ValueRef dev(const char* address) { return Value::dictionary({{"Address", Value::string(address)}}); }

// Bad entries sit between good ones to show that one bad entry costs neither its neighbours nor
// the whole recording. The events are also written out of time order.
TEST(BluetoothRecording, ReadsEntriesAndSkipsBadOnes) {
  ValueRef root = Value::dictionary({
      {"ModulePower", Value::int32(0)},
      {"AFHResult", Value::int32(202)},
      {"Connected", Value::array({dev("00:00:00:00:00:01"), Value::string("bad"),
                                  Value::dictionary({{"Name", Value::int32(3)}})})},
      {"Events",
       Value::array({
           Value::dictionary({{"Time", Value::float64(5)}, {"Power", Value::int32(-1)}}),
           Value::dictionary({{"Time", Value::int32(1)},
                              {"Service", Value::dictionary({{"Device", dev("00:00:00:00:00:02")},
                                                              {"Mask", Value::int32(16)},
                                                              {"EventType", Value::int32(1)},
                                                              {"Event", Value::int32(12)}})}}),
           Value::dictionary({{"Time", Value::int32(2)}, {"Session", Value::int32(2)}}),
           Value::dictionary({{"Time", Value::float64(-1)}, {"Session", Value::int32(2)}}),
           Value::dictionary({{"Time", Value::int32(3)}}),
           Value::dictionary({{"Time", Value::int32(3)}, {"Discovery", Value::dictionary({{"Value", Value::int32(-1)}})}}),
       })},
  });
  auto bytes = encode(root);
  plat::bluetooth::Recording rec;
  std::string error;
  ASSERT_TRUE(plat::bluetooth::parseRecording(bytes.data(), bytes.size(), rec, &error)) << error;
  EXPECT_EQ(rec.modulePower, 0);
  EXPECT_EQ(rec.afhResult, 202);
  // Of the three entries the text "bad" and the device whose Name is a number are dropped.
  ASSERT_EQ(rec.connected.size(), 1u);
  // The good events were written with times 5, 1 and 2 and come back as 1, 2 and 5: service,
  // session, power.
  ASSERT_EQ(rec.events.size(), 3u);
  EXPECT_EQ(rec.events[0].kind, Event::Kind::Service);
  EXPECT_EQ(rec.events[0].mask, 16u);
  EXPECT_EQ(rec.events[1].kind, Event::Kind::Session);
  EXPECT_EQ(rec.events[2].kind, Event::Kind::Power);
  // Two come from Connected and three from Events: the time of -1, the entry with a time but no
  // kind, and the discovery event with no Device and a negative Value.
  EXPECT_EQ(rec.problems.size(), 5u);

  const char junk[] = "no plist";
  // sizeof counts the closing zero byte too, so nine bytes are parsed.
  EXPECT_FALSE(plat::bluetooth::parseRecording(junk, sizeof junk, rec, &error));
  // An array is a valid property list, but the top level must be a dictionary.
  auto array = encode(Value::array());
  EXPECT_FALSE(plat::bluetooth::parseRecording(array.data(), array.size(), rec, &error));
}

TEST(BluetoothRecording, ReadsTheProximitySideAndSkipsBadEvents) {
  // Builds an event with a time and exactly one kind. The entries with two kinds, no kind or no
  // time are written out in full below.
  auto at = [](double t, const char* key, ValueRef v) { return Value::dictionary({{"Time", Value::float64(t)}, {key, v}}); };
  const uint8_t zone[] = {1, 2, 3};
  ValueRef root = Value::dictionary({{"Proximity", Value::dictionary({
      {"Power", Value::int32(2)},
      {"ScannerState", Value::string("on")},  // not an integer: default kept
      {"ZoneRegistrationError", Value::string("full")},
      {"Events", Value::array({
          at(3, "ZoneExited", Value::data(zone, sizeof zone)),
          at(1, "Beacon", Value::dictionary({{"Device", Value::string("b")}, {"Data", Value::dictionary()}})),
          at(2, "TrackerState", Value::int32(2)),
          at(1, "Beacon", Value::dictionary({{"Device", Value::string("b")}})),  // no Data
          at(1, "ZoneEntered", Value::string("zone")),                          // not data
          Value::dictionary({{"Time", Value::int32(1)}, {"Power", Value::int32(1)}, {"ScannerState", Value::int32(3)}}),
          Value::dictionary({{"Power", Value::int32(1)}}),                       // no time
          Value::dictionary({{"Time", Value::int32(1)}}),                        // no kind
      })},
  })}});
  const std::vector<uint8_t> bytes = encode(root);
  plat::bluetooth::Recording rec;
  std::string error;
  ASSERT_TRUE(plat::bluetooth::parseRecording(bytes.data(), bytes.size(), rec, &error));
  EXPECT_EQ(rec.proximity.power, 2);
  EXPECT_EQ(rec.proximity.scannerState, 3);
  // The TrackerState event at time 2 belongs to the timeline and leaves this starting state at its
  // default.
  EXPECT_EQ(rec.proximity.trackerState, 3);
  EXPECT_FALSE(rec.proximity.scanRegistrationError);
  EXPECT_EQ(rec.proximity.zoneRegistrationError, "full");
  // One for the ScannerState text and five for events: no Data, a zone that is text, two kinds at
  // once, no time, and no kind.
  EXPECT_EQ(rec.problems.size(), 6u);
  using K = plat::bluetooth::ProximityEvent::Kind;
  // Three of the eight events are good, and their times 3, 1 and 2 come back sorted.
  ASSERT_EQ(rec.proximity.events.size(), 3u);
  EXPECT_EQ(rec.proximity.events[0].kind, K::Beacon);
  EXPECT_EQ(rec.proximity.events[0].device, "b");
  EXPECT_EQ(rec.proximity.events[1].kind, K::TrackerState);
  EXPECT_EQ(rec.proximity.events[2].kind, K::ZoneExited);
  EXPECT_EQ(rec.proximity.events[2].zone, (Value::Bytes{1, 2, 3}));
}

TEST(BluetoothRecording, LoadFallsBackToPoweredAndEmpty) {
  plat::testing::ScopedPlatformRoot root;
  plat::bluetooth::Recording rec;
  // A leftover value shows that a failed load resets the whole recording instead of leaving the
  // caller's fields as they were.
  rec.afhResult = 9;
  std::string why;
  // By its text this path leads to /etc/bt.plist, as the two ".." only undo var and mobile. It is
  // rejected all the same.
  plat::bluetooth::loadRecording("/var/mobile/../../etc/bt.plist", rec, &why);
  EXPECT_NE(why.find("rejected"), std::string::npos);
  EXPECT_EQ(rec.afhResult, 0);
  EXPECT_EQ(rec.modulePower, -1);
  EXPECT_TRUE(rec.connected.empty());

  std::filesystem::create_directories(root.path("/var/mobile"));
  auto bytes = encode(Value::dictionary({{"Connected", Value::array({dev("00:00:00:00:00:09")})}}));
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before it is loaded.
  std::ofstream(root.path("/var/mobile/bt.plist"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The failed load left its reason here. Cleared first, an empty text afterwards shows that a
  // good load reports nothing.
  why.clear();
  plat::bluetooth::loadRecording("/var/mobile/bt.plist", rec, &why);
  EXPECT_TRUE(why.empty()) << why;
  ASSERT_EQ(rec.connected.size(), 1u);
}

// Plays a device's disconnect at time 2 and the loss of the session at time 3, and checks the
// state before, between and after them.
TEST(BluetoothRecordedStack, TimelineAndConnectedList) {
  plat::bluetooth::Recording rec;
  // The values follow Device's field order; the four empty ones are fields that cannot be read.
  rec.connected.push_back({std::string("00:00:00:00:00:01"), {}, {}, {}, {}});
  Event disconnect;
  disconnect.time = 2;
  disconnect.kind = Event::Kind::Service;
  disconnect.device.address = "00:00:00:00:00:01";
  disconnect.eventType = 1;
  disconnect.event = 12;
  // The kind is left at its default, Session, so only the time and the session event are set.
  Event lost;
  lost.time = 3;
  lost.session = 1;
  // No parser sorts this list, so it is written in time order, as Recording requires.
  rec.events = {disconnect, lost};
  plat::bluetooth::RecordedStack stack(rec);
  std::vector<std::function<void()>> queue;
  std::vector<int> sessionEvents;
  plat::bluetooth::Handle session = 0;
  ASSERT_EQ(stack.attachSession("s", [&](std::function<void()> f) { queue.push_back(std::move(f)); },
                                [&](plat::bluetooth::Handle h, int e, int) {
                                  session = h;
                                  sessionEvents.push_back(e);
                                }),
            0);
  // The attach callback runs here and sets session, which the calls below need.
  for (auto& f : queue) f();
  // Emptied so that the next round does not run the attach callback again.
  queue.clear();
  plat::bluetooth::Handle local = 0;
  ASSERT_EQ(stack.defaultLocalDevice(session, local), 0);
  std::vector<plat::bluetooth::Handle> devices;
  ASSERT_EQ(stack.connectedDevices(local, devices, 10), 0);
  ASSERT_EQ(devices.size(), 1u);
  int services = 0;
  stack.registerServiceEventCallback(session, [&](plat::bluetooth::Handle, uint32_t, int, int, int) { ++services; });
  // Between the two events: the disconnect at 2 has played, the loss at 3 has not.
  stack.advanceTo(2.5);
  for (auto& f : queue) f();
  queue.clear();
  EXPECT_EQ(services, 1);
  // The vector still holds the device from the first call, so the stack must replace its contents,
  // not add to them.
  stack.connectedDevices(local, devices, 10);
  EXPECT_TRUE(devices.empty());
  stack.advanceTo(10);
  for (auto& f : queue) f();
  // 0 came with the attach and 1 with the event at time 3.
  EXPECT_EQ(sessionEvents, (std::vector<int>{0, 1}));
  EXPECT_NE(stack.defaultLocalDevice(session, local), 0);  // the session is gone
}


// What the stand-in keeps for tests is bounded: a long-running process keeps
// only the latest maps, session names and proximity requests.
TEST(BluetoothRecordedStack, KeepsOnlyTheLatestRecords) {
  plat::bluetooth::RecordedStack stack(plat::bluetooth::Recording{});
  std::vector<std::function<void()>> queue;
  plat::bluetooth::Handle session = 0;
  const size_t kept = plat::bluetooth::RecordedStack::kKept;
  // Two more than are kept, so names "0" and "1" must drop out and "2" becomes the oldest.
  for (size_t i = 0; i < kept + 2; ++i)
    ASSERT_EQ(stack.attachSession(std::to_string(i), [&](std::function<void()> f) { queue.push_back(std::move(f)); },
                                  [&](plat::bluetooth::Handle h, int, int) { session = h; }),
              0);
  // Each callback overwrites session, so the handle of the last one run is used below.
  for (auto& f : queue) f();
  plat::bluetooth::Handle local = 0;
  ASSERT_EQ(stack.defaultLocalDevice(session, local), 0);
  for (size_t i = 0; i < kept + 2; ++i) {
    // The index is spread over two bytes so that maps stay distinct beyond 255: 258 is stored as 2
    // and 1, and read back below as 2 | 1 << 8.
    const uint8_t map[10] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
    stack.setAFHChannelMap(local, map);
  }
  const std::vector<std::string> names = stack.sessionNames();
  ASSERT_EQ(names.size(), kept);
  EXPECT_EQ(names.front(), "2");
  EXPECT_EQ(names.back(), std::to_string(kept + 1));
  const auto maps = stack.afhMaps();
  ASSERT_EQ(maps.size(), kept);
  EXPECT_EQ(maps.front()[0], 2);
  EXPECT_EQ(maps.back()[0] | maps.back()[1] << 8, static_cast<int>(kept + 1));

  // There is no listener and the queue drops its tasks, as only the list of requests is checked.
  auto scanner = stack.recordedProximity()->createDeviceScanner({}, [](std::function<void()>) {});
  const size_t keptRequests = plat::bluetooth::RecordedProximity::kKeptRequests;
  // These alone fill the list, so the request after them must push out an older one and not be
  // dropped itself.
  for (size_t i = 0; i < keptRequests; ++i) scanner->unregisterAllDeviceRegistrations();
  scanner->registerForDevices(dev("00:00:00:00:00:02"));
  const auto requests = stack.recordedProximity()->requests();
  ASSERT_EQ(requests.size(), keptRequests);
  EXPECT_EQ(requests.back().first, "registerForDevices");
}

}  // namespace

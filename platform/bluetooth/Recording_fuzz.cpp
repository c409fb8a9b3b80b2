// Reads arbitrary bytes as a Bluetooth recording; whatever is accepted must
// play on the recorded stack.
#include <cstdint>
#include <cstdlib>

#include "platform/bluetooth/Proximity.h"
#include "platform/bluetooth/RecordedStack.h"
#include "platform/bluetooth/Recording.h"

// Checks three promises of the parser and its player: a refusal gives a reason, accepted events
// are in time order, and a beacon reaches its listener with a dictionary. Abort marks a broken
// promise; refused input just ends the run with 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::bluetooth::Recording rec;
  std::string error;
  if (!plat::bluetooth::parseRecording(data, size, rec, &error)) {
    // error starts empty, so text found here was put there by parseRecording.
    if (error.empty()) std::abort();
    return 0;
  }
  // Starting at 1 skips lists of no or one event. Equal times pass, since only a step back aborts.
  for (size_t i = 1; i < rec.events.size(); ++i)
    if (rec.events[i].time < rec.events[i - 1].time) std::abort();
  for (size_t i = 1; i < rec.proximity.events.size(); ++i)
    if (rec.proximity.events[i].time < rec.proximity.events[i - 1].time) std::abort();
  // Every recorded zone is tracked, every beacon scanned for.
  plat::ValueRef zones = plat::Value::array();
  // The zones must be collected before rec is moved into the stack below.
  for (const auto& e : rec.proximity.events)
    if (!e.zone.empty()) zones->append(plat::Value::data(e.zone));
  plat::bluetooth::RecordedStack stack(std::move(rec));
  // Tasks are only stored here, so none runs inside the stack call that queued it.
  std::vector<std::function<void()>> queued;
  auto queue = [&](std::function<void()> f) { queued.push_back(std::move(f)); };
  stack.attachSession("fuzz", queue, [](plat::bluetooth::Handle, int, int) {});
  struct Listener : plat::bluetooth::DeviceScannerDelegate, plat::bluetooth::ZoneTrackerDelegate {
    void deviceScannerDidUpdateState(int) override {}
    void deviceScannerFoundDevice(const std::string&, const plat::ValueRef& data) override {
      if (!data || !data->is(plat::Kind::Dictionary)) std::abort();
    }
    void deviceScannerDidFailToRegisterDevices(const plat::ValueRef&, const plat::ValueRef&) override {}
    void zoneTrackerDidUpdateState(int) override {}
    void zoneTrackerEnteredZone(const plat::Value::Bytes&) override {}
    void zoneTrackerExitedZone(const plat::Value::Bytes&) override {}
    void zoneTrackerDidFailToRegisterZones(const plat::ValueRef&, const plat::ValueRef&) override {}
  };
  auto listener = std::make_shared<Listener>();
  auto scanner = stack.proximity()->createDeviceScanner(listener, queue);
  auto tracker = stack.proximity()->createZoneTracker(listener, queue);
  scanner->registerForDevices(plat::Value::dictionary({{"kPebbletTypes", plat::Value::array()}}));
  tracker->registerForZoneChanges(plat::Value::dictionary(
      {{"ZTZonesArray", zones}, {"ZTZoneEntry", plat::Value::boolean(true)}, {"ZTZoneExit", plat::Value::boolean(true)}}));
  stack.advanceTo(1e18);
  // Tasks handed to queue run here, after the timeline has advanced, in the order they were
  // queued.
  for (size_t i = 0; i < queued.size(); ++i) queued[i]();
  return 0;
}

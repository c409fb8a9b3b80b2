// plat::bluetooth::RecordedProximity: the proximity side of a recorded
// Bluetooth stack (docs/radio-recordings.md).
//
// Components report the recorded states when made; advanceTo(t) plays the
// proximity events up to t seconds: power and component state changes reach
// every live component of that kind; a beacon reaches each scanner holding a
// registration that matches it (a registration's "kPebbletTypes" list shares
// a type with the beacon's, or is empty: every beacon); a zone entry or exit
// reaches each tracker that registered that zone's bytes for entries or
// exits. With a recorded registration error every registration of that kind
// fails (its dictionary and an Error value go back to the delegate) and
// nothing is kept. inject() plays one event at once.
//
// Thread safe: components may be used from any thread; callbacks run on the
// queues given at creation, which must run them later, never inline.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/bluetooth/Proximity.h"
#include "platform/bluetooth/Recording.h"

namespace plat::bluetooth {

class RecordedProximity : public Proximity {
 public:
  explicit RecordedProximity(ProximityRecording recording);
  ~RecordedProximity() override;

  std::shared_ptr<ProximityService> createService(std::weak_ptr<ProximityServiceDelegate> delegate,
                                                  TaskQueue queue) override;
  std::shared_ptr<DeviceScanner> createDeviceScanner(std::weak_ptr<DeviceScannerDelegate> delegate,
                                                     TaskQueue queue) override;
  std::shared_ptr<ZoneTracker> createZoneTracker(std::weak_ptr<ZoneTrackerDelegate> delegate,
                                                 TaskQueue queue) override;

  void advanceTo(double t);
  void inject(const ProximityEvent& event);

  // For tests: the requests the components received, in order, as (name,
  // dictionary or null): "registerForDevices", "unregisterAllDeviceRegistrations",
  // "registerForZoneChanges", "unregisterForZoneChanges", "unregisterAllZoneChanges".
  // Only the latest kKeptRequests stay, so a long-running process stays bounded.
  static constexpr size_t kKeptRequests = 1024;
  std::vector<std::pair<std::string, ValueRef>> requests() const;

  struct State;

 private:
  std::shared_ptr<State> fState;
};

}  // namespace plat::bluetooth

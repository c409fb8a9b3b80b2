/*
 * Follows a battery from the main silo and hands its properties to the notifier in the status
 * silo. The port and the followed entry share one process-wide record: start fills it, the port's
 * callback reads the entry from it, and stop empties it.
 */
#include "geofixd/Daemon/Intersilo/GXDaemonStatusBatteryObservation.h"

#include <memory>

#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/powersupply/PowerSupply.h"

namespace {

struct Observation {
  // The notification port; its events stand for "battery status changed".
  std::unique_ptr<plat::PowerSupply::Watch> port;
  // The one interest registration: the battery followed.
  std::string interest;
};

// Main silo only; never destroyed, like the port's run-loop registration.
Observation& observation() {
  static Observation* const state = new Observation();
  return *state;
}

}  // namespace

void GXDaemonStatusBatteryObservation::start() {
  GXSilo::main()->assertInside();
  Observation& state = observation();
  // A second start keeps the existing port. After a failed create the port is still null, so a
  // later start tries again.
  if (state.port) return;
  state.port = plat::PowerSupply::Watch::create([] {
    // Until a battery is matched the entry is empty, and events are dropped here.
    const std::string entry = observation().interest;
    if (!entry.empty()) _UpdateBatteryStatus(entry);
  });
  if (!state.port) {
    GXLOG_ERROR("could not create power source notification port\n");
    return;
  }
  _MatchedBatteries(plat::PowerSupply::batteries());
}

void GXDaemonStatusBatteryObservation::stop() {
  GXSilo::main()->assertInside();
  Observation& state = observation();
  state.interest.clear();
  state.port.reset();
}

std::string GXDaemonStatusBatteryObservation::interest() {
  GXSilo::main()->assertInside();
  return observation().interest;
}

void _MatchedBatteries(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    GXLOG("Generic", kGXLogStatus, "found battery\n");
    // With two batteries both are read once, but the second overwrites the first and is the one
    // followed.
    observation().interest = entry;
    _UpdateBatteryStatus(entry);
  }
}

void _UpdateBatteryStatus(const std::string& entry) {
  std::optional<plat::ValueRef> properties = plat::PowerSupply::copyProperties(entry);
  if (!properties || !*properties) {
    GXLOG_ERROR("cannot access IO registry\n");
    return;
  }
  if ((*properties)->size() == 0) {
    GXLOG_ERROR("Got null dictionary back from IO registry\n");
    return;
  }
  std::shared_ptr<GXSilo> silo = GXServiceVendor::getSiloForService(GXDaemonStatus::kServiceName);
  if (!silo) return;
  // sync blocks until the silo has run the block, so a caller already inside it would wait for
  // itself.
  silo->assertOutside();
  plat::ValueRef dictionary = *properties;
  silo->sync([&] {
    // Checked again inside the silo, since the service may have been retired after the lookup
    // above.
    if (!GXServiceVendor::isServiceRunning(GXDaemonStatus::kServiceName)) return;
    if (GXDaemonStatus* status = GXDaemonStatus::instance(silo)) status->onBatteryNotification(dictionary);
  });
}

#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerAlarmManagerAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerAlarmManager.h"
#include "geofixd/Shared/GXPlatformInfo.h"

const GXIntersiloProtocol& GXOdometerAlarmManagerProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXOdometerAlarmManagerProtocol")
          .adopts(GXIntersiloServiceProtocol::protocol())
          .op("addAlarm:", &GXOdometerAlarmManagerProtocol::addAlarm)
          .op("removeAlarm:", &GXOdometerAlarmManagerProtocol::removeAlarm)
          .build());
  return p;
}

GXOdometerAlarmManagerAdapter::GXOdometerAlarmManagerAdapter() = default;
GXOdometerAlarmManagerAdapter::~GXOdometerAlarmManagerAdapter() = default;

bool GXOdometerAlarmManagerAdapter::isSupported() { return GXPlatformInfo::instance().supportsOdometer(); }

std::shared_ptr<GXSilo> GXOdometerAlarmManagerAdapter::getSilo() {
  static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(
      GXPlatformInfo::instance().supportsOdometer() ? GXDispatchSilo::create(kSiloName) : nullptr);
  return silo;
}

void GXOdometerAlarmManagerAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXOdometerAlarmManagerProtocol::protocol(),
                          &GXIntersiloClientProtocol::protocol(), silo);
}

void GXOdometerAlarmManagerAdapter::beginService() {
  silo()->assertInside();
  fManager = std::make_unique<GXOdometerAlarmManager>(silo());
}

void GXOdometerAlarmManagerAdapter::endService() {
  silo()->assertInside();
  fManager.reset();
}

void GXOdometerAlarmManagerAdapter::addAlarm(std::shared_ptr<GXOdometerAlarm> alarm) {
  if (fManager) fManager->addAlarm(alarm);
}

void GXOdometerAlarmManagerAdapter::removeAlarm(std::shared_ptr<GXOdometerAlarm> alarm) {
  if (fManager) fManager->removeAlarm(alarm);
}

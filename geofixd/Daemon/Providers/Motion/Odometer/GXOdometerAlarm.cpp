#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerAlarm.h"

#include <cstdio>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerAlarmManagerAdapter.h"

GXOdometerAlarm::GXOdometerAlarm(double distance, Handler handler)
    : distance_(distance), handler_(std::move(handler)) {}

GXOdometerAlarm::~GXOdometerAlarm() = default;

std::shared_ptr<GXOdometerAlarm> GXOdometerAlarm::create(double distance, Handler handler) {
  if (!GXServiceVendor::isServiceEnabled(GXOdometerAlarmManagerAdapter::kServiceName)) return nullptr;
  std::shared_ptr<GXIntersiloProxy> manager = GXServiceVendor::proxyForService(GXOdometerAlarmManagerAdapter::kServiceName);
  if (!manager) return nullptr;
  auto alarm = std::make_shared<GXOdometerAlarm>(distance, std::move(handler));
  alarm->manager_ = manager;
  manager->async(&GXOdometerAlarmManagerProtocol::addAlarm, alarm);
  return alarm;
}

std::string GXOdometerAlarm::description() const {
  char text[64];
  std::snprintf(text, sizeof text, "GXOdometerAlarm(%.1f)", distance_);
  return text;
}

bool GXOdometerAlarm::isInvalid() const {
  std::lock_guard<std::mutex> guard(lock_);
  return invalid_;
}

void GXOdometerAlarm::invalidate() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    invalid_ = true;
  }
  if (manager_) manager_->async(&GXOdometerAlarmManagerProtocol::removeAlarm, shared_from_this());
}

void GXOdometerAlarm::fire(const Error* error) {
  if (isInvalid() || !handler_) return;
  handler_(shared_from_this(), error);
}

/*
 * Connects the sensor interface's single proximity callback to the notifier's spectators. The
 * object passes itself as the callback's context, and the static callback casts that back to reach
 * notifyClients.
 */
#include "geofixd/Shared/Motion/Notifiers/GXProximity.h"

#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/GXSensorInterfaceEvhid.h"

GXProximity* GXProximity::instance() {
  // The initializer runs once, so a null result is kept too and the sensor is not asked again.
  static GXProximity* const proximity = [] {
    GXSensorInterface* sensors = GXSensorInterfaceEvhid::instance();
    return sensors->isProximityAvailable() ? new GXProximity(sensors) : nullptr;
  }();
  return proximity;
}

GXProximity::GXProximity(GXSensorInterface* sensors)
    : GXMotionNotifier("GXProximity", 1, false), sensors_(sensors) {}

GXProximity::~GXProximity() {
  // The synchronous hop means the callback is gone before destruction goes on, and the removal
  // cannot overlap an event being delivered on that thread.
  GXMotionCore::runSync([this] { sensors_->setProximityCallback(nullptr, nullptr); });
}

void GXProximity::numberOfSpectatorsChanged(int notification, int count) {
  if (notification != 0) return;
  // Further spectators set the same callback and context again, which changes nothing.
  if (count > 0) sensors_->setProximityCallback(&onProximityData, this);
  else sensors_->setProximityCallback(nullptr, nullptr);
}

void GXProximity::onProximityData(void* info, uint32_t value, const GXMotionTypeTimestamp*) {
  static_cast<GXProximity*>(info)->notifyClients(0, &value, sizeof value);
}

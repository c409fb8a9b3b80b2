#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifierWatch.h"

#include <limits>
#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloAssert.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {
namespace Type = GXOdometerNotifier_Type;
namespace Companion = GXCompanionNotifier_Type;
constexpr const char* kCategory = "Generic";
constexpr double kLowest = std::numeric_limits<double>::lowest();
}  // namespace

GXOdometerNotifierWatch::GXOdometerNotifierWatch(std::shared_ptr<GXSilo> silo) : GXOdometerNotifier(silo) {
  fLastEntry.odometer = kLowest;
  fLastEntry.timestampGps = kLowest;
  fCompanionClient = Companion::Client::create(
      [this](int32_t, const Companion::Notification& n, const Companion::NotificationData& d, void*) {
        onCompanionNotification(static_cast<int32_t>(n), d);
      },
      this, fSilo);
}

GXOdometerNotifierWatch::~GXOdometerNotifierWatch() { fCompanionClient.reset(); }

void GXOdometerNotifierWatch::setBatchMode(bool on) {
  GXCompanionNotifier::doAsync([on](GXCompanionNotifier* companion) {
    if (companion) companion->setBatchMode(on);
  });
}

void GXOdometerNotifierWatch::updateOdometerState() {
  GXASSERT_AT(fMutex.isLockedByCurrentThread(), 41);
  for (Notification n : {Type::kNotificationOdometerActive, Type::kNotificationElevation,
                         Type::kNotificationCoarseElevation}) {
    if (countClients({n}) > 0) {
      enableCompanion(n);
    } else {
      disableCompanion(n);
    }
  }
}

void GXOdometerNotifierWatch::enableCompanion(Notification notification) {
  GXASSERT_AT(fMutex.isLockedByCurrentThread(), 64);
  const int32_t carrier = GXCompanionNotifier::subscriptionMessageType(notification);
  if (carrier >= 0 && fCompanionClient)
    fCompanionClient->registerForNotification(static_cast<Companion::Notification>(carrier));
}

void GXOdometerNotifierWatch::disableCompanion(Notification notification) {
  GXASSERT_AT(fMutex.isLockedByCurrentThread(), 70);
  const int32_t carrier = GXCompanionNotifier::subscriptionMessageType(notification);
  if (carrier >= 0 && fCompanionClient)
    fCompanionClient->unregisterForNotification(static_cast<Companion::Notification>(carrier));
}

void GXOdometerNotifierWatch::onCompanionNotification(int32_t notification, const Companion::NotificationData& data) {
  GXMutexGuard guard(fMutex);
  switch (notification) {
    case Companion::kNotificationOdometerCoarseElevation: {
      const GXCoarseElevationChangeEntry& e = data.odometer.coarseElevation;
      GXLOG(kCategory, kGXLogStatus, "onCoarseElevation,startTime,%f,elevation ascended,%d", e.startTime,
            static_cast<int>(e.elevationAscended));
      Type::NotificationData out;
      out.coarseElevation = e;
      notifyClientsWithData(Type::kNotificationCoarseElevation, out, false, -1, false);
      break;
    }
    case Companion::kNotificationOdometerElevation: {
      const GXElevationChangeEntry& e = data.odometer.elevation;
      GXLOG(kCategory, kGXLogStatus,
            "onCompanionNotification -- Received type: %d, startTime, %f, elevation ascended, %d, descended, %d\n",
            notification, e.startTime, static_cast<int>(e.elevationAscended), static_cast<int>(e.elevationDescended));
      Type::NotificationData out;
      out.elevation = e;
      notifyClientsWithData(Type::kNotificationElevation, out, false, -1, false);
      break;
    }
    case Companion::kNotificationOdometerCycling:
      onOdometerEntry(notification, data.odometer.odometer);
      break;
    default:
      GXLOG(kCategory, kGXLogWarning, "Received unhandled notification, %d\n", notification);
      break;
  }
}

void GXOdometerNotifierWatch::onOdometerEntry(int32_t notification, const GXOdometerEntry& e) {
  const GXOdometerEntry& last = fLastEntry;
  GXLOG(kCategory, kGXLogStatus,
        "onCompanionNotification -- Received type: %d, distance, %.8f, startTime, %.8f, gps altitude, %.8f, odometer, "
        "%.8f, accuracy, %.8f, gpsSpeed, %.8f, gpsSpeedAccuracy, %.8f, timestampGps, %.8f, rawSpeed, %.8f\n",
        notification, e.deltaDistance, e.startTime, e.gpsAltitude, e.odometer, e.deltaDistanceAccuracy, e.gpsSpeed,
        e.gpsSpeedAccuracy, e.timestampGps, e.rawSpeed);
  const double dt = last.timestampGps > 0 && e.timestampGps > 0 ? e.timestampGps - last.timestampGps
                                                                 : e.startTime - last.startTime;
  if (dt <= 0) {
    GXLOG(kCategory, kGXLogStatus, "Drop entry. Gps,%.2lf,%.2lf,startTime,%.2lf,%.2lf,odometer,%.2lf,%.2lf\n",
          last.timestampGps, e.timestampGps, last.startTime, e.startTime, last.odometer, e.odometer);
    return;
  }
  double previous = last.odometer;
  if (previous > e.odometer) {
    // The phone's odometer restarted: the total goes on from where it was.
    GXLOG(kCategory, kGXLogStatus, "Odometer rollback,previous,%lf,current,%lf,offset,%lf\n", previous, e.odometer,
          fOdometerOffset);
    fOdometerOffset += previous;
    previous = kLowest;
  }
  const double delta = previous > 0 ? e.odometer - previous : 0;
  fLastEntry = e;
  GXLOG(kCategory, kGXLogStatus, "Total distance, %f, offset, %f, deltaDistance, %f\n", e.odometer + fOdometerOffset,
        fOdometerOffset, delta);
  Type::NotificationData out;
  out.odometer = e;
  out.odometer.deltaDistance = delta;
  out.odometer.odometer = e.odometer + fOdometerOffset;
  notifyClientsWithData(Type::kNotificationOdometer, out, false, -1, false);
}

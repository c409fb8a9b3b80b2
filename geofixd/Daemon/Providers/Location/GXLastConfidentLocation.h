// GXLastConfidentLocation: keeps the most recent fix accurate enough (within
// 100 m) to be shown to a newly registered client before a fresh fix arrives,
// and hands it to its listener at most twice between resets.
//
// The owner feeds it every notification it receives (onNewLocations), resets
// the attempt count on each registration of a location client
// (allowNotification) and follows the location-services switch (enable /
// disable / clearCachedLocation). A record older than 1800 s is not handed on;
// the record handed on is re-stamped to the current time with its remaining
// lifespan. Its age is the larger of what its stamp and the time it has been
// kept say, so a wall clock set back makes it no younger.
//
// Threading: the owner calls everything in its silo under its own lock; the
// class has no lock of its own. The listener is not owned.
//
//   GXLastConfidentLocation last(silo, this);       // this: an INotifier
//   last.onNewLocations(notification, data);        // for every notification
//   last.allowNotification();                       // a location client registered
#pragma once

#include <cstdint>
#include <memory>

#include "geofixd/Daemon/Providers/Location/GXCachedLocationController_Type.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"

class GXSilo;

class GXLastConfidentLocation {
 public:
  static constexpr double kAccuracyLimit = 100;
  static constexpr double kMaximumAge = 1800;
  static constexpr uint32_t kAttemptsPerReset = 2;

  class INotifier {
   public:
    virtual ~INotifier() = default;
    virtual void lastConfidentLocationNotification(GXTypeLocation& location) = 0;
  };

  // Subscribes to the cached location controller (for a log line only) when
  // that service is enabled on this device.
  GXLastConfidentLocation(std::shared_ptr<GXSilo> silo, INotifier* listener);
  ~GXLastConfidentLocation();
  GXLastConfidentLocation(const GXLastConfidentLocation&) = delete;
  GXLastConfidentLocation& operator=(const GXLastConfidentLocation&) = delete;

  void onNewLocations(const GXLocationProvider_Type::Notification& notification,
                      const GXLocationProvider_Type::NotificationData& data);
  bool processNewLocation(const GXClientLocation& location);
  void notifyConfidentLocationIfNecessary();
  void enable();
  void allowNotification();
  void disable();
  void clearCachedLocation();
  void onCachedLocationControllerNotification(const GXCachedLocationController_Type::Notification& notification,
                                              const GXCachedLocationController_Type::NotificationData& data);

  bool isEnabled() const { return fEnabled; }
  const GXClientLocation& cachedLocation() const { return fCachedLocation; }
  uint32_t notificationCount() const { return fNotificationCount; }

 private:
  std::unique_ptr<GXCachedLocationController_Type::Client> fCachedLocationClient;
  std::shared_ptr<GXSilo> fSilo;
  INotifier* fListener;
  bool fEnabled;
  bool fAdjustLifespan = true;
  GXClientLocation fCachedLocation;
  // The cached fix's age when it was taken in, and the boot-time clock then:
  // its age by a clock that the wall clock's steps do not move.
  double fCachedAgeAtTakeIn = 0;
  double fCachedTakenAt = 0;
  uint32_t fNotificationCount = 0;
};

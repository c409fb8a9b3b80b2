// GXLocationProvider_Type: the companion scope of the location provider
// notifier (GXLocationProvider.h): the notifications, their payload
// (NotificationData), what a client asks for when it registers (RegInfo) and
// the Client type through which other services subscribe (defined with the
// provider, in GXLocationProvider.h).
//
// Plain in-process values, copied per publication; a NotificationData owns its
// text and its share of a batch (copies share the batch). Any thread may build
// them; the provider and its clients use them in their own silos.
//
//   GXLocationProvider_Type::NotificationData data;
//   data.location = fix;
//   GXLocationProvider_Type::RegInfo info;
//   info.desiredAccuracy = 100;
//   client->registerForNotification(GXLocationProvider_Type::kNotificationLocation, info);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "geofixd/Daemon/Providers/Location/GXBatchedLocations.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocationPrivate.h"

namespace GXLocationProvider_Type {

enum Notification : int32_t {
  kNotificationLocation = 0,
  kNotificationLocationFine = 1,
  kNotificationLocationCoarse = 2,
  kNotificationLocationSpectator = 3,
  kNotificationLocationBystander = 4,
  kNotificationLocationLeech = 5,
  kNotificationLocationInfo = 6,
  kNotificationTechnologyStatus = 7,
  kNotificationNavigation = 8,
  kNotificationLocationUnavailable = 9,
  kNotificationLocationUnfiltered = 10,
  kNotificationActive = 11,
  kNotificationControlPlaneRequest = 12,
  kNotificationSimulation = 13,
  kNotificationServiceAuthorization = 14,
  kNotificationLocationBatched = 15,
  kNotificationOdometer = 16,
  kNotificationMapMatching = 17,
  kNotificationSignalQuality = 18,
  kNotificationUserPlaneRequest = 19,
  kNotificationVehicleSpeed = 20,
  kNotificationVehicleHeading = 21,
  kNotificationWifiLocationBatched = 22,
  kNotificationOdometerBuffered = 23,
  kNotificationXtraFileAvailable = 24,
};
constexpr int32_t kNotificationCount = 25;

// The text of a notification ("Location", "LocationFine", ...). A value
// outside 0..24 is a broken invariant: it logs "Invalid GXLocationProvider
// notification." at ERROR with "file", "line" and "notification", and throws
// std::logic_error with the same text.
const char* toString(Notification notification);

// A provider of `type` (GXLocationType) started (true) or stopped.
struct TechnologyStatus {
  int32_t type = 0;
  bool active = false;
};

// GNSS signal quality.
struct SignalQuality {
  int32_t quality = 0;
};

struct VehicleSpeed {
  double speed = -1;      // metres per second
  double timestamp = -1;
};

struct VehicleHeading {
  double heading = -1;    // degrees
  double timestamp = -1;
};

struct XtraFileAvailable {
  double time = -1;
  std::string path;
};

// The payload of every notification; which members count follows from the
// notification (see GXLocationProvider.h).
struct NotificationData {
  GXClientLocation location;
  GXClientLocationPrivate locationPrivate;
  // The geoid's height above the ellipsoid at the fix, metres, when known.
  bool hasGeoidUndulation = false;
  double geoidUndulation = 0;
  // When the fix was made: machine-clock and reference-clock seconds (-1 = not given).
  double machContinuousTime = -1;
  double referenceTime = -1;
  std::shared_ptr<GXBatchedLocations> batchedLocations;
  TechnologyStatus technologyStatus;
  bool active = false;
  // Carried unchanged by the location code; the GPS controller's Odometer
  // notification puts its current GPS odometer (m) here.
  double spareDouble = -1;
  SignalQuality signalQuality;
  VehicleSpeed vehicleSpeed;
  VehicleHeading vehicleHeading;
  XtraFileAvailable xtraFileAvailable;
};

// What a client asks for when it registers; stored by the notifier per client
// and notification. The default is every member at its initial value.
struct RegInfo {
  double desiredAccuracy = -1;  // metres; -1 = none given
  double distanceFilter = -1;   // metres; -1 = none
  // The last fix that passed this client's distance filter (kept by the
  // filtered location controller).
  GXClientLocation referenceLocation;
  double checkInterval = -1;    // seconds
  bool sleepProof = false;
  // WifiLocationBatched: true asks for an active batch, false for an
  // opportunistic one.
  bool wifiBatchActive = false;
  // Carried with the registration unchanged (a session puts the client key
  // here for significant location changes).
  std::string clientKey;
  uint64_t spareValue = 0;
  int32_t spareInt = 0;
  int32_t operatingMode = 0;    // 0, or 20 for the client protocol's operating mode 1
  // Odometer (GPS controller): the reading (m) at which the client wants the
  // next notification; -1 = none.
  double odometerTarget = -1;
};

class Client;

}  // namespace GXLocationProvider_Type

// GXOdometerNotifierCompanion: the odometer notifier of a device that is not
// a watch (every device here). It makes the entries itself:
//
// - While a client holds OdometerActive and the "MotionCalibration" system
//   service may use location, it asks for locations on that service's behalf
//   (a GXServiceLocationProvider registered for Location) and turns each fix
//   of the location controller's OdometerBuffered into a GXOdometerEntry
//   whose gpsSpeed is the mean raw speed of the last 10 s (0 below 0.45 m/s).
// - Authorization is read at construction and again at every
//   ServiceAuthorization of the service's bundle, so positioning starts
//   when it is given, without a new registration.
// - Batch mode holds entries whose start time lies after the last release
//   until the persistent timer "GXOdometerNotifier" (180 s, waking, early-fire
//   0.95) fires, an entry that is not held arrives, or batch mode changes.
//   The last OdometerActive and Elevation clients leaving end batch mode.
// - The power assertion "streaming odometer" is held exactly while entries
//   stream unbatched to an OdometerActive or Elevation client.
// - Elevation changes of the coprocessor (its handlers are installed when it
//   has elevation) are relayed as Elevation entries, batched like the rest,
//   and dropped while no Elevation client is registered; coarse changes go
//   out as CoarseElevation, never batched, and one arriving without a client
//   switches coarse tracking off.
//
// Everything runs in the notifier's silo, under its lock; the coprocessor's
// handlers hop there first.
//
//   auto n = std::make_unique<GXOdometerNotifierCompanion>(silo, GXMotionCoprocessorInterface::instance(0));
#pragma once

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/IO/GXOdometerInterface.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsController_Type.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/GXServiceLocationProvider.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifier.h"
#include "geofixd/Shared/GXPersistentTimer.h"
#include "geofixd/Shared/GXPowerAssertion.h"

class GXIntersiloProxy;

class GXOdometerNotifierCompanion : public GXOdometerNotifier {
 public:
  static constexpr double kBatchInterval = 180.0;
  static constexpr double kBatchEarlyFireProportion = 0.95;
  static constexpr double kSpeedWindow = 10.0;
  static constexpr double kMinimumSpeed = 0.45;
  static constexpr const char* kServiceName = "MotionCalibration";
  static constexpr const char* kPowerAssertionReason = "streaming odometer";

  // Inside `silo`; `odometer` is the coprocessor's elevation side (none:
  // no elevation).
  GXOdometerNotifierCompanion(std::shared_ptr<GXSilo> silo, GXOdometerInterface* odometer);
  ~GXOdometerNotifierCompanion() override;

  void setBatchMode(bool on) override;
  void setCoarseElevationTracking(bool on) override;
  void updateOdometerState() override;

  // From the three location clients, in the silo.
  void onLocationNotification(int32_t notification, const GXLocationProvider_Type::NotificationData& data);
  void notifyLocation(const GXClientLocation& location, const GXClientLocationPrivate& extra);
  // The smoothed speed with `entry` (whose gpsSpeed is still raw) added.
  double averageRecentSpeed(const GXOdometerEntry& entry);
  void pushElevation(const std::shared_ptr<const GXElevationVector>& changes);
  void notifyCoarseElevation(const std::shared_ptr<const GXCoarseElevationVector>& changes);
  void notifyBatchedLocation();
  void notifyBatchedElevation();
  void onBatchTimer();
  void updatePowerAssertion();
  void enableGPS();
  void disableGPS();
  void updateStateOnAuthorization(bool authorized);
  bool checkAuthorization();

  // The client key of a system service's bundle
  // ("com.zarvo.geofixd.bundle-<root>/System/Library/LocationBundles/<name>.bundle").
  static std::string clientKeyForSystemServiceBundle(const std::string& serviceName);

  // Inspection, in the silo.
  bool isAuthorized() const { return fIsAuthorized; }
  bool gpsSubscribed() const { return fGpsSubscribed; }
  bool batchMode() const { return fBatchMode; }
  double nextBatchTime() const { return fNextBatchTime; }
  const GXPersistentTimer* batchTimer() const { return fBatchTimer.get(); }
  size_t heldLocations() const { return fBatchedLocations.size(); }
  size_t heldElevations() const { return fBatchedElevations.size(); }
  const GXPowerAssertion& powerAssertion() const { return fPowerAssertion; }
  const std::string& clientKey() const { return fClientKey; }
  GXServiceLocationProvider* serviceProvider() const { return fServiceProvider.get(); }

 private:
  void makeLocationClients();
  void makeServiceProviderClient();

  GXPowerAssertion fPowerAssertion;
  bool fIsAuthorized = false;
  std::shared_ptr<GXIntersiloProxy> fAuthorizationCache;
  std::string fClientKey;
  bool fGpsSubscribed = false;
  bool fBatchMode = false;
  double fNextBatchTime = std::numeric_limits<double>::lowest();
  std::shared_ptr<GXPersistentTimer> fBatchTimer;
  std::vector<GXElevationChangeEntry> fBatchedElevations;
  std::vector<GXOdometerEntry> fBatchedLocations;
  // The recent fixes' times and speeds: all the speed window reads.
  struct SpeedSample {
    double time;
    double speed;
  };
  // Contiguous, so the window sums without chasing blocks; grown when full.
  boost::circular_buffer<SpeedSample> fSpeedWindow{64};
  // While a batch of fixes is turned into entries: the entries to publish
  // once it is done, in order, as one list publication.
  std::vector<GXOdometerNotifier_Type::NotificationData>* fPendingEntries = nullptr;
  std::unique_ptr<GXServiceLocationProvider> fServiceProvider;
  std::unique_ptr<GXLocationController_Type::Client> fLocationClient;
  std::unique_ptr<GXGpsController_Type::Client> fGpsClient;
  std::unique_ptr<GXServiceLocationProvider_Type::Client> fServiceProviderClient;
  GXOdometerInterface* fOdometer;
  GXWeakFactory<GXOdometerNotifierCompanion> fWeak;  // last member
};

// GXKestrelSourceFromNotifier<T>: an input fed by a producing service through
// its notifier client. It registers as a spectator at construction (what
// others cause to be produced) and, through startActive / stopActive, as an
// active client (causes production). GXKestrelProducer<T> says which service,
// which notifications and where the sample sits in their payload. The
// client's callback runs in the owner's silo; destroying the source destroys
// the client, which unregisters it.
//
//   GXKestrelSourceFromNotifier<GXOdometerEntry> gps("PedestrianOdometer", silo, false, 5, 5);
//   gps.activate(gps.lastUpdateTime, gps.activeInterval);
#pragma once

#include <memory>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Motion/Fitness/GXKestrelInput.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifier_Type.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountNotifier_Type.h"

// Left undefined, so a source for a sample type without a specialization below does not compile.
template <typename T>
struct GXKestrelProducer;

// -1: no such registration.
template <>
struct GXKestrelProducer<GXOdometerEntry> {
  using Client = GXOdometerNotifier_Type::Client;
  using Notification = GXOdometerNotifier_Type::Notification;
  using Data = GXOdometerNotifier_Type::NotificationData;
  // The two kinds are separate registrations, so stopActive can withdraw the active one while the
  // spectator one stays.
  static constexpr int32_t kSpectatorKind = GXOdometerNotifier_Type::kNotificationOdometer;
  static constexpr int32_t kActiveKind = GXOdometerNotifier_Type::kNotificationOdometerActive;
  static bool take(int32_t kind, const Data& data, GXOdometerEntry& out) {
    // Both kinds carry the sample in the same payload field, so either is accepted; other kinds
    // leave out untouched.
    if (kind != GXOdometerNotifier_Type::kNotificationOdometerActive &&
        kind != GXOdometerNotifier_Type::kNotificationOdometer)
      return false;
    out = data.odometer;
    return true;
  }
};

template <>
struct GXKestrelProducer<GXElevationChangeEntry> {
  using Client = GXOdometerNotifier_Type::Client;
  using Notification = GXOdometerNotifier_Type::Notification;
  using Data = GXOdometerNotifier_Type::NotificationData;
  // Without a spectator kind the constructor registers nothing, so this source asks for elevation
  // only once startActive runs.
  static constexpr int32_t kSpectatorKind = -1;
  static constexpr int32_t kActiveKind = GXOdometerNotifier_Type::kNotificationElevation;
  static bool take(int32_t kind, const Data& data, GXElevationChangeEntry& out) {
    if (kind != GXOdometerNotifier_Type::kNotificationElevation) return false;
    out = data.elevation;
    return true;
  }
};

template <>
struct GXKestrelProducer<GXCoarseElevationChangeEntry> {
  using Client = GXOdometerNotifier_Type::Client;
  using Notification = GXOdometerNotifier_Type::Notification;
  using Data = GXOdometerNotifier_Type::NotificationData;
  static constexpr int32_t kSpectatorKind = GXOdometerNotifier_Type::kNotificationCoarseElevation;
  // Without an active kind, startActive and stopActive leave the client alone; samples come
  // through the spectator registration made at construction.
  static constexpr int32_t kActiveKind = -1;
  static bool take(int32_t kind, const Data& data, GXCoarseElevationChangeEntry& out) {
    if (kind != GXOdometerNotifier_Type::kNotificationCoarseElevation) return false;
    out = data.coarseElevation;
    return true;
  }
};

// Step counts come from a different service than the other three sample types, hence the different
// client and payload types.
template <>
struct GXKestrelProducer<GXStepCountEntry> {
  using Client = GXStepCountNotifier_Type::Client;
  using Notification = GXStepCountNotifier_Type::Notification;
  using Data = GXStepCountNotifier_Type::NotificationData;
  static constexpr int32_t kSpectatorKind = GXStepCountNotifier_Type::kNotificationStepCount;
  static constexpr int32_t kActiveKind = -1;
  static bool take(int32_t kind, const Data& data, GXStepCountEntry& out) {
    if (kind != GXStepCountNotifier_Type::kNotificationStepCount) return false;
    out = data.entry;
    return true;
  }
};

// A sample travels from the client's callback through onNotification, where Producer::take filters
// and extracts it, to add and then to the GXKestrelInput buffer. There is no lock here: the code
// relies on running in the owner's silo.
template <typename T>
class GXKestrelSourceFromNotifier : public GXKestrelInput<T> {
 public:
  using Producer = GXKestrelProducer<T>;

  GXKestrelSourceFromNotifier(const char* name, std::shared_ptr<GXSilo> silo, bool initiallyActive, double timeout,
                              double maxTimeDifference)
      : GXKestrelInput<T>(name, initiallyActive, timeout, maxTimeDifference), fSilo(silo) {
    // The client gets this as a raw context pointer, so the object must stay at its address while
    // the client lives. fSilo has already copied the silo in the initializer list, which is why
    // the parameter can be moved away here.
    fClient = Producer::Client::create(
        [](int32_t clientId, const typename Producer::Notification& kind, const typename Producer::Data& data,
           void* context) {
          auto* self = static_cast<GXKestrelSourceFromNotifier*>(context);
          GXASSERT(self->fSilo->isInside());
          self->onNotification(clientId, kind, data);
        },
        this, std::move(silo));
    // Comes last because startSpectator uses fClient. The test keeps -1 from being cast to a
    // notification and registered.
    if (Producer::kSpectatorKind >= 0) startSpectator();
  }

  // Does not check for -1 itself, so call it only for a type that has a spectator kind. Nothing in
  // this class withdraws the registration; it lasts as long as the client.
  void startSpectator() {
    GXLOG("Generic", kGXLogStatus, "Start spectator for src %s\n", this->name.c_str());
    fClient->registerForNotification(static_cast<typename Producer::Notification>(Producer::kSpectatorKind), 0);
  }

  // Returns true even when the type has no active kind, so the result does not tell whether a
  // registration was made.
  bool startActive() override {
    if (Producer::kActiveKind < 0) return true;
    GXLOG("Generic", kGXLogStatus, "Activate src %s\n", this->name.c_str());
    fClient->registerForNotification(static_cast<typename Producer::Notification>(Producer::kActiveKind), 0);
    return true;
  }

  // Withdraws only the active kind. An odometer source stays registered as a spectator and can
  // still receive samples after this.
  bool stopActive() override {
    if (Producer::kActiveKind < 0) return true;
    GXLOG("Generic", kGXLogStatus, "Inactivate src %s\n", this->name.c_str());
    fClient->unregisterForNotification(static_cast<typename Producer::Notification>(Producer::kActiveKind));
    return true;
  }

  // Does nothing by default; a source that changes its behaviour with the user interface, such as
  // GXKestrelOdometerNotifierSrc, overrides it.
  virtual void setUIState(bool) {}

  // Kinds that take refuses are dropped silently, so the blank sample never reaches the buffer.
  virtual void onNotification(int32_t, int32_t kind, const typename Producer::Data& data) {
    T sample{};
    if (Producer::take(kind, data, sample)) this->add(sample);
  }

  void add(const T& sample) override {
    // Must be if constexpr: the fields logged here belong to GXOdometerEntry, and a plain if would
    // require them of the other sample types too.
    if constexpr (std::is_same_v<T, GXOdometerEntry>) {
      if (this->loggingEnabled)
        GXLOG("Generic", kGXLogStatus,
              "Updating Odometer, time stamp, %.8lf, distance, %.8f, GPS altitude, %.8lf, estimated speed(m/s), "
              "%.8lf, odometer, %.8lf, accuracy, %.8lf, speed accuracy, %.8lf, timestampGps, %.8lf, rawSpeed, %.8f, "
              "srcName, %s\n",
              sample.startTime, sample.deltaDistance, sample.gpsAltitude, sample.gpsSpeed, sample.odometer,
              sample.deltaDistanceAccuracy, sample.gpsSpeedAccuracy, sample.timestampGps, sample.rawSpeed,
              this->name.c_str());
    }
    // Stands outside the branch, so samples of every type are stored whether or not logging is on.
    GXKestrelInput<T>::add(sample);
  }

 protected:
  // Declared before fClient and therefore destroyed after it, so the silo the callback checks
  // outlives the client.
  std::shared_ptr<GXSilo> fSilo;
  std::unique_ptr<typename Producer::Client> fClient;
};

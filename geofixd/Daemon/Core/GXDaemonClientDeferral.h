// GXDaemonClientDeferral: a session's deferred location updates ("batching").
//
// Owned by its GXDaemonClient and used under the session lock (operations
// ending in _nl assert it; the others need it too and assert it). A client
// asks (kGXConnectionMessageBatch) to be woken only once it has travelled a
// distance or a time has passed; the session then lets the location
// controller collect fixes (LocationBatched), arms an odometer alarm and a
// wake-capable timer for the exit criteria, relaxes its process assertion
// and finally tells the client how the deferral ended with the end code in
// kGXConnectionMessageErrorKey (-1 met, 11 unavailable or unsupported, 12 no
// location, 13 accuracy, 14 distance filter, 15 restarted, else the
// odometer's error). stopBatching tears the off-boarding down but leaves the
// deferral running: only sendBatchDidFinish ends it and tells the client.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerAlarm.h"

class GXPersistentTimer;

class GXDaemonClientDeferral {
 public:
  using MessageRef = GXDaemonClient::MessageRef;

  explicit GXDaemonClientDeferral(GXDaemonClient& session);
  ~GXDaemonClientDeferral();
  GXDaemonClientDeferral(const GXDaemonClientDeferral&) = delete;
  GXDaemonClientDeferral& operator=(const GXDaemonClientDeferral&) = delete;

  bool isBatching_nl() const;
  void setBatching_nl(bool value);
  void startBatching(double exitDistance, double exitTime, int32_t operatingMode);
  void stopBatching();
  void sendBatchDidFinish(int32_t code);
  // The batch timer's callback (in the session's silo).
  void onBatchTimer(GXPersistentTimer& timer);
  // The odometer alarm's call, once re-posted to the session's silo.
  void onOdometerAlarm(const std::shared_ptr<GXOdometerAlarm>& alarm, const GXOdometerAlarm::Error* error);

  // kGXConnectionMessageBatch.
  void handleMessageBatch(const MessageRef& message);

  // Ends a running deferral from location delivery (stopped, accuracy,
  // distance filter, unavailable): tears any off-boarding down first, so no
  // batched registration, timer or assertion outlives it. Nothing when not
  // running.
  void endForDelivery_nl(int32_t code);

  // Called by delivery with each delivered fix: a fix past an exit criterion
  // ends the deferral.
  void noteDeliveredFix_nl(double timestamp, double odometer);

  // What the deferral registered with the location controller (tests).
  const std::optional<GXLocationProvider_Type::RegInfo>& batchedRegistration() const { return fBatchedRegistration; }
  GXPersistentTimer* batchTimer() const { return fBatchTimer.get(); }
  const std::shared_ptr<GXOdometerAlarm>& odometerAlarm() const { return fBatchOdometerAlarm; }
  double exitDistance() const { return fBatchExitDistance; }
  double exitTime() const { return fBatchExitTime; }

 private:
  // Marks the deferral running and finishes it with `code`.
  void finish_nl(int32_t code);

  GXDaemonClient& fSession;
  double fBatchExitDistance = -1;
  double fBatchExitTime = -1;
  std::shared_ptr<GXOdometerAlarm> fBatchOdometerAlarm;
  std::shared_ptr<GXPersistentTimer> fBatchTimer;
  std::optional<GXLocationProvider_Type::RegInfo> fBatchedRegistration;
};

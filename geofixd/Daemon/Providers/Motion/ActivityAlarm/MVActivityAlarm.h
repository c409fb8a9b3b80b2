// MVActivityAlarm: an alarm that fires once when the device has held one
// activity condition (its trigger, 0 to 12: 0 static, 1 moving, 2 walking,
// 3 running, 4 driving, 6 moving after a rest, the others the coprocessor's
// own) for at least a duration.
//
// An alarm registers with the activity alarm concentrator when it is made
// and leaves it once: when it fires (the concentrator drops it) or when its
// owner invalidates it. The handler runs at most once, with (the alarm, no
// error), on the silo or run loop the alarm was made for, never on the
// concentrator's thread. Trigger and duration are fixed at creation: the
// concentrator keeps its alarms ordered by them.
//
// Alarms are available when the concentrator runs (a coprocessor interface
// exists); callers ask activityAlarmAvailable() first. An alarm made without a
// concentrator logs an error and never fires.
//
// Thread-safe: the alarm's own lock guards its validity and delivery target;
// the lock order is the concentrator's, then the alarm's.
//
//   if (MVActivityAlarm::activityAlarmAvailable())
//     fAlarm = MVActivityAlarm::create(6, 900.0, fSilo, [](MVActivityAlarm& a, const char* error) { ... });
//   fAlarm->invalidate();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/value/Value.h"

class GXActivityAlarmConcentrator;
class GXSilo;

namespace plat {
class RunLoop;
}

class MVActivityAlarm : public std::enable_shared_from_this<MVActivityAlarm> {
 public:
  // (the alarm, the error's description or null).
  using Handler = std::function<void(MVActivityAlarm& alarm, const char* error)>;
  static constexpr uint32_t kTriggerCount = 13;
  static constexpr const char* kInternalOwner = "<geofixd internal>";

  static bool activityAlarmAvailable();
  // The concentrator's info dictionaries, or null without a concentrator.
  static plat::ValueRef activityAlarmInfo();

  // A daemon alarm delivered in `silo`; null for a trigger above 12.
  // `concentrator` defaults to the process's.
  static std::shared_ptr<MVActivityAlarm> create(uint32_t trigger, double duration, std::shared_ptr<GXSilo> silo,
                                                 Handler handler);
  static std::shared_ptr<MVActivityAlarm> create(uint32_t trigger, double duration, std::shared_ptr<GXSilo> silo,
                                                 Handler handler, GXActivityAlarmConcentrator* concentrator);
  // An alarm on behalf of a client (its bundle identifier and executable).
  static std::shared_ptr<MVActivityAlarm> createForClient(uint32_t trigger, double duration,
                                                          std::shared_ptr<GXSilo> silo, const std::string& bundleId,
                                                          const std::string& executable, Handler handler,
                                                          GXActivityAlarmConcentrator* concentrator);
  // A daemon alarm delivered on `runLoop` (not owned; it must outlive the
  // alarm's delivery).
  static std::shared_ptr<MVActivityAlarm> createOnRunLoop(uint32_t trigger, double duration, plat::RunLoop& runLoop,
                                                          Handler handler, GXActivityAlarmConcentrator* concentrator);

  ~MVActivityAlarm();
  MVActivityAlarm(const MVActivityAlarm&) = delete;
  MVActivityAlarm& operator=(const MVActivityAlarm&) = delete;

  // Leaves the concentrator unless the alarm has fired or was invalidated.
  void invalidate();
  bool isValid() const;
  // Called by the concentrator: delivers the handler once.
  void fire();

  uint32_t trigger() const { return fTrigger; }
  double duration() const { return fDuration; }
  const std::string& bundleId() const { return fBundleId; }
  const std::string& executable() const { return fExecutable; }

  // The concentrator goes away first (tests make their own): the alarm can
  // no longer fire and leaves nothing.
  void detach();

  struct Token {};
  MVActivityAlarm(Token, uint32_t trigger, double duration, std::string bundleId, std::string executable);

 private:
  static std::shared_ptr<MVActivityAlarm> make(uint32_t trigger, double duration, std::shared_ptr<GXSilo> silo,
                                               plat::RunLoop* runLoop, std::string bundleId, std::string executable,
                                               Handler handler, GXActivityAlarmConcentrator* concentrator);

  mutable std::mutex fLock;
  GXActivityAlarmConcentrator* fConcentrator = nullptr;
  bool fIsValid = false;
  plat::RunLoop* fRunLoop = nullptr;
  std::shared_ptr<GXSilo> fQueue;
  Handler fHandler;
  const uint32_t fTrigger;
  const double fDuration;
  const std::string fBundleId;
  const std::string fExecutable;
};

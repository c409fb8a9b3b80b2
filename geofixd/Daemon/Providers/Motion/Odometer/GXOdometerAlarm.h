// GXOdometerAlarm: calls its handler once the odometer has passed a reading
// (metres), or with an error when the odometer restarted.
//
// create() registers the alarm with the vended "GXOdometerAlarmManager"
// (GXOdometerAlarmManager.h), which holds it until the reading is passed; it
// answers none where that service is not enabled (a device whose row has no
// odometer), which callers treat as "cannot be created". The handler runs on
// the manager's fire queue, never in a caller's silo: callers re-post it.
// invalidate() stops any later call, also one already on its way, and takes
// the alarm off the manager's list. `invalid` is guarded by the alarm's own
// lock; everything else is fixed at construction.
//
//   auto alarm = GXOdometerAlarm::create(500.0, [](const auto& alarm, const GXOdometerAlarm::Error* error) {...});
//   if (!alarm) fail();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class GXIntersiloProxy;

class GXOdometerAlarm : public std::enable_shared_from_this<GXOdometerAlarm> {
 public:
  struct Error {
    int32_t code = 0;
    std::string description;
  };
  using Handler = std::function<void(const std::shared_ptr<GXOdometerAlarm>& alarm, const Error* error)>;

  // An alarm registered nowhere (the manager's side and tests make these).
  GXOdometerAlarm(double distance, Handler handler);
  virtual ~GXOdometerAlarm();
  GXOdometerAlarm(const GXOdometerAlarm&) = delete;
  GXOdometerAlarm& operator=(const GXOdometerAlarm&) = delete;

  // An alarm for the odometer reading `distance`, handed to the manager; none
  // while the manager is not enabled.
  static std::shared_ptr<GXOdometerAlarm> create(double distance, Handler handler);

  // The reading to pass (the odometer target).
  double distance() const { return distance_; }
  std::string description() const;
  bool isInvalid() const;
  void invalidate();
  // The manager's side: the reading was passed (no error) or the odometer
  // failed. Calls the handler on this thread unless invalidated.
  void fire(const Error* error);

 private:
  const double distance_;
  const Handler handler_;
  std::shared_ptr<GXIntersiloProxy> manager_;
  mutable std::mutex lock_;
  bool invalid_ = false;
};

// GXOdometerAlarm: calls its handler once the odometer has advanced by a
// distance (metres), or with an error when the odometer failed.
//
// No odometer notifier runs on this system yet, so create() makes no alarm
// (callers treat that as "cannot be created"); the odometer subsystem fills
// this in. The handler runs on the odometer's own queue: callers re-post it
// to their silo. invalidate() stops any later call.
//
//   auto alarm = GXOdometerAlarm::create(500.0, [](const auto& alarm, const GXOdometerAlarm::Error* error) {...});
//   if (!alarm) fail();
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class GXOdometerAlarm : public std::enable_shared_from_this<GXOdometerAlarm> {
 public:
  struct Error {
    int32_t code = 0;
    std::string description;
  };
  using Handler = std::function<void(const std::shared_ptr<GXOdometerAlarm>& alarm, const Error* error)>;

  GXOdometerAlarm(double distance, Handler handler) : distance_(distance), handler_(std::move(handler)) {}
  virtual ~GXOdometerAlarm() = default;
  GXOdometerAlarm(const GXOdometerAlarm&) = delete;
  GXOdometerAlarm& operator=(const GXOdometerAlarm&) = delete;

  // None while no odometer notifier is vended.
  static std::shared_ptr<GXOdometerAlarm> create(double /*distance*/, Handler /*handler*/) { return nullptr; }

  double distance() const { return distance_; }
  std::string description() const {
    char text[64];
    std::snprintf(text, sizeof text, "GXOdometerAlarm(%.1f)", distance_);
    return text;
  }
  void invalidate() { handler_ = nullptr; }
  // The odometer's side: the distance was covered (no error) or it failed.
  void fire(const Error* error) {
    if (Handler handler = handler_) handler(shared_from_this(), error);
  }

 private:
  double distance_;
  Handler handler_;
};

// GXDaemonStatusInternal: the radio preferences of the daemon status service:
// airplane mode, read from the state word of
// GXDaemonStatus::kAirplaneModeNotification (non-zero: on), and its change
// delegate.
//
// Contract: made and destroyed in the daemon status silo; the change
// notification arrives on the main thread, and airplaneModeChanged() then
// runs GXDaemonStatus::airplaneModeChanged through GXDaemonStatus::doSync
// (so only the vended notifier hears changes). airplaneMode() may be read
// from any thread.
//
//   auto prefs = std::make_unique<GXDaemonStatusInternal>();
//   bool on = prefs->airplaneMode();
#pragma once

#include <cstdint>

class GXDaemonStatusInternal {
 public:
  // Starts observing the airplane-mode name.
  GXDaemonStatusInternal();
  // Stops observing it.
  ~GXDaemonStatusInternal();
  GXDaemonStatusInternal(const GXDaemonStatusInternal&) = delete;
  GXDaemonStatusInternal& operator=(const GXDaemonStatusInternal&) = delete;

  // The airplane-mode value now (false when it cannot be read).
  bool airplaneMode() const;
  // The delegate call: carries the change into the service.
  void airplaneModeChanged();

 private:
  uint64_t fToken = 0;
};

// GXTelephonyService: what the location code asks of the telephony service of
// the platform radio services: whether the device is registered on a cell and
// whether a call is active or held, and the names of the telephony server's
// notifications it listens for.
//
// The radio services have no implementation on this platform yet: instance()
// is null until one is installed with setInstance (at start-up, by the radio
// subsystem, or by a test), and the static queries then report failure: not
// registered, and no call known (getActiveCall returns false). The installed
// object must outlive its installation; queries run in the caller's silo.
//
//   bool active = false;
//   if (GXTelephonyService::queryActiveCall(active) && active) cellLost();
#pragma once

#include <atomic>

class GXTelephonyService {
 public:
  // The notification names of the telephony server.
  static constexpr const char* kRegistrationStatusChangedNotification = "com.zarvo.telephony.registration-status";
  static constexpr const char* kCallStatusChangedNotification = "com.zarvo.telephony.call-status";

  virtual ~GXTelephonyService() = default;

  // Whether the device is registered on a cell.
  virtual bool getIsRegisteredOnCell() = 0;
  // `active`: a call is active or held; false when the telephony server
  // cannot be asked.
  virtual bool getActiveCall(bool& active) = 0;

  static GXTelephonyService* instance() { return slot().load(std::memory_order_acquire); }
  static void setInstance(GXTelephonyService* service) { slot().store(service, std::memory_order_release); }

  static bool queryIsRegisteredOnCell() {
    GXTelephonyService* service = instance();
    return service != nullptr && service->getIsRegisteredOnCell();
  }
  static bool queryActiveCall(bool& active) {
    active = false;
    GXTelephonyService* service = instance();
    return service != nullptr && service->getActiveCall(active);
  }

 private:
  static std::atomic<GXTelephonyService*>& slot() {
    static std::atomic<GXTelephonyService*> service{nullptr};
    return service;
  }
};

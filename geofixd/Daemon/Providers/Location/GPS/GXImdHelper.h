// GXImdHelper: applies the intermodulation channel rules to the device's
// radios while positioning matters (an emergency call, or the owner's
// periodic location activity): Bluetooth avoids, by AFH, the channels whose
// mix with the cellular uplink lands in GPS L1; Wi-Fi is quiesced during an
// emergency call on bands 5, 8 and class 10 unless the carrier bundle allows
// positioning then; each controller action hears whether Wi-Fi may jam, on
// which channel, and whether an AFH map is in force.
//
// A plain object of its owner's silo; every notification reaches it there,
// and every call into the Wi-Fi, telephony and Bluetooth services is a
// synchronous block in that service's silo, made under the helper's
// recursive mutex. The first controller action registers the helper with
// the services; removing the last one unregisters it and clears the map.
//
//   GXImdHelper helper(silo.get(), "GpsImd");
//   helper.SetControllerAction(this, [](void*, bool jammer, int channel, bool afh) { return 0; });
//   helper.periodicLocation(1);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Providers/Location/Emergency/GXEmergencyController.h"
#include "geofixd/Shared/GXBluetoothService_Type.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"
#include "geofixd/Shared/GXImdChannelRules.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"
#include "geofixd/Shared/GXWifiService_Type.h"

class GXSilo;
namespace GXBluetoothService_Type {
class Client;
}
namespace GXTelephonyService_Type {
class Client;
}
namespace GXWifiService_Type {
class Client;
}

class GXImdHelper : public GXImdChannelRules {
 public:
  // (context, Wi-Fi jammer, channel, AFH active) -> 0 on success.
  using ActionBlock = std::function<int(void* context, bool wifiJammer, int channel, bool afhActive)>;
  // 0 off, 1 a periodic location activity is on.
  using LocationSessionState = int32_t;

  // `silo` is the owner's and outlives the helper; `name` names the mutex
  // (null or empty: "ImdHelper"). Make and destroy it in that silo: its
  // clients live there.
  GXImdHelper(GXSilo* silo, const char* name);
  virtual ~GXImdHelper();
  GXImdHelper(const GXImdHelper&) = delete;
  GXImdHelper& operator=(const GXImdHelper&) = delete;

  virtual void handleCellularCoex(bool clear);
  virtual void registerForNotifications();
  virtual void unregisterForNotifications();
  virtual void ClearControllerActions();
  virtual void updateWifiQuiesence();

  // A null action removes the context's.
  void SetControllerAction(void* context, ActionBlock action);
  void shutdown();
  void periodicLocation(LocationSessionState state);
  void handleEmergencyStateChange(GXEmergencyController::EmergencyState_t state);

  void onWifiNotification(const GXWifiService_Type::Notification& notification);
  void onTelephonyNotification(const GXTelephonyService_Type::Notification& notification);
  void onBluetoothNotification(const GXBluetoothService_Type::Notification& notification);
  void onDaemonStatusNotification(const GXDaemonStatus_Type::Notification& notification,
                                  const GXDaemonStatus_Type::NotificationData& data);

  // Readings for the owner's diagnostics (take the mutex).
  bool afhSet();
  std::vector<uint32_t> afhChannels();
  bool quiesceRequested();

 private:
  void refreshWifiAssociatedState();
  void updateAfhMap(const unsigned* channels, int count);
  void updateImdState();
  void assertInsideSilo() const;

  BasicMutex fMutex;
  GXSilo* fSilo;
  std::map<void*, ActionBlock> fActions;
  std::unique_ptr<GXWifiService_Type::Client> fWifiClient;
  bool fWifiAssociated = false;
  GXWifiService_Type::AccessPoint fAssociatedAccessPoint;
  std::unique_ptr<GXTelephonyService_Type::Client> fTelephonyClient;
  bool fTelephonyRegistered = false;
  float fUplinkFreqMhz = -1.0f;
  float fUplinkBwMhz = -1.0f;
  std::unique_ptr<GXBluetoothService_Type::Client> fBluetoothClient;
  bool fAfhSet = false;
  bool fInEmergencyCall = false;
  // Registered with the emergency controller between register and
  // unregisterForNotifications; its owner token ends the deliveries.
  std::shared_ptr<GXEmergencyController::Handler> fEmergencyHandler;
  std::shared_ptr<int> fEmergencyToken;
  bool fQuiesceRequested = false;
  LocationSessionState fPeriodicLocation = 0;
  std::unique_ptr<GXDaemonStatus_Type::Client> fDaemonStatusClient;
  bool fHosted = false;
  std::vector<uint32_t> fAfhChannels;
};

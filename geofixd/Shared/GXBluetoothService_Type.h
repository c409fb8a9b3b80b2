// GXBluetoothService_Type: the records and notifications of the Bluetooth
// service (GXBluetoothService.h).
#pragma once

#include <cstdint>
#include <string>

namespace GXBluetoothService_Type {

// One Bluetooth device as the service reports it. Names are empty and codes
// 0 when the stack cannot give them; clients recognise car kits by the
// device types 17 and 22.
struct Device {
  double timestamp = 0;  // absolute time the record was read
  std::string address;
  std::string name;
  std::string defaultName;
  uint32_t deviceClass = 0;
  uint32_t deviceType = 0;
  uint32_t discoveryValue = 0;  // only in discovery events
};

// Every notification starts from a cleared record and sets only its fields.
struct NotificationData {
  bool ready = false;
  Device device;
  bool powered = false;
  uint32_t serviceMask = 0;
};

enum Notification : int32_t {
  kNotificationSessionReady = 0,
  kNotificationDiscoveryEvent0 = 1,
  kNotificationDiscoveryEvent2 = 2,
  kNotificationDiscoveryEvent1 = 3,
  kNotificationConnect = 4,
  kNotificationDisconnect = 5,
  kNotification2WayAudioConnect = 6,
  kNotification2WayAudioDisconnect = 7,
  kNotificationPowerState = 9,
  kNotificationServiceConnect = 10,
};

class Client;

}  // namespace GXBluetoothService_Type

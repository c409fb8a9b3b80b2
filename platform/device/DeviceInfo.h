// plat::device: the device-information facility (a simulation driven by a
// property list under the root).
//
// Linux has no device-information service, so the answers come from one
// file, kInfoPath mapped under the root (plat::paths::map):
//
//   <root>/System/Library/DeviceInfo/DeviceInfo.plist
//
// Its root dictionary maps question names to answers of any plist kind
// ("IsSimulator" = true, "ReleaseType" = "Internal", "MLBSerialNumber" = ...).
// The device-type test looks at the answer "DeviceTypes", an array of token
// strings. When the file exists it is the whole truth: questions it does not
// hold have no answer. A file that cannot be read as a dictionary gives no
// answers at all, and problem() says why.
//
// When the file is missing, the device is the simulated TV device:
//   "IsSimulator" = true, "DeviceClass" = "Hearthbox" (the TV class),
//   "HardwareModel" = "TVSimulator", "HardwareMachine" = uname's machine,
//   "InternalBuild" = false, the boolean capability questions
//   ("barometer", "DeviceSupportsAlwaysOnCompass", "watch-companion",
//   "contains-cellular-radio", "RegionalBehaviorNoPasscodeLocationTiles",
//   kCrudeProxQuestion) = false, and, when /etc/machine-id is readable,
//   "UniqueDeviceIDData" = 20 bytes derived from it (HMAC-SHA-256 of the
//   machine id keyed with an application label, cut to 20 bytes, so the raw
//   machine id never leaves the host) and "UniqueDeviceID" = their 40
//   lowercase hex digits. No "ReleaseType", "SerialNumber",
//   "MLBSerialNumber" or "DeviceTypes": those questions have no answer.
//
// The version dictionaries are their own files: kServerVersionPath when
// present, else kSystemVersionPath, each a dictionary with the keys
// kProductNameKey, kProductVersionKey and kProductBuildVersionKey.
//
// Every call reads the (small) file and decodes it again only when its bytes
// changed (or the root moved), so tests may rewrite it between calls. A file
// that exists but cannot be read also gives no answers. Answers are
// frozen values shared with the cache: never modify them. Thread-safe.
//
//   if (plat::ValueRef v = plat::device::copyAnswer("IsSimulator");
//       v && v->is(plat::Kind::Boolean) && v->boolValue()) { ... }
//   bool isBox = plat::device::isDeviceType("TV5,3");
#pragma once

#include <string>
#include <string_view>

#include "platform/value/Value.h"

namespace plat::device {

inline constexpr std::string_view kInfoPath = "/System/Library/DeviceInfo/DeviceInfo.plist";
inline constexpr std::string_view kServerVersionPath = "/System/Library/CoreServices/ServerVersion.plist";
inline constexpr std::string_view kSystemVersionPath = "/System/Library/CoreServices/SystemVersion.plist";
inline constexpr std::string_view kProductNameKey = "ProductName";
inline constexpr std::string_view kProductVersionKey = "ProductVersion";
inline constexpr std::string_view kProductBuildVersionKey = "ProductBuildVersion";
// The device-type tokens of the type test.
inline constexpr std::string_view kDeviceTypesQuestion = "DeviceTypes";
// The crude-proximity capability (a boolean answer).
inline constexpr std::string_view kCrudeProxQuestion = "CrudeProximitySensor";
// The TV device class of the simulated device.
inline constexpr std::string_view kSimulatedDeviceClass = "Hearthbox";

// The answer to a named question; nullptr when there is none.
ValueRef copyAnswer(std::string_view question);

// Whether the device is of the type a device-identity token names: the token
// is one of the strings of the "DeviceTypes" answer.
bool isDeviceType(std::string_view token);

// The hardware model and machine strings ("HardwareModel",
// "HardwareMachine"); empty when there is no string answer.
std::string hardwareModel();
std::string hardwareMachine();

// The hardware registry's serial number (the "SerialNumber" answer); empty
// when absent.
std::string serialNumber();

// The server version dictionary when present, else the system one; nullptr
// when neither file holds a dictionary. Frozen.
ValueRef copyVersionDictionary();

// Why the information file gave no answers ("" when it was read, or is
// missing and the simulated device answers).
std::string problem();

}  // namespace plat::device

// plat::telephony::wire: the messages between the stand-in telephony server
// and its connections, on the named stream channel "com.zarvo.telephony"
// (plat::ipc frames; the info is a binary property list dictionary).
//
// Requests (kind 2, each answered by a reply, or an error reply when refused):
//   "Register" / "Unregister"   {"Name": string}
//   "CopyCellMonitor"           -> {"Cells": array, "Valid": bool}
//   "CopyRegistration"          -> {"Status": string, "Technology": string}
//   "SetTemperaturePeriod"      {"Seconds": integer}
//   "DumpBasebandState"         {"Reason": string}
//   "CreateWakeAssertion"       {"Name": string}
//   "CopyValue"                 {"Key": string} -> {"Value": any}; refused when
//                               the recording has no answer for the key
//   "SetCampOnlyMode"           {"Enabled": bool}
//   "FetchNetworkTime"          {"Mode": integer} -> {"Result": integer}
//   "ResetModem"                {"Reason": string}
//   "SetCellTracking"           {"Enabled": bool} -> {"Success": integer}
//   "CopyCellTrackingStatus"    -> {"Status": integer}
//   "ModifyTrackedCells"        {"Cells": array, "Add": bool} -> {"Success": integer}
//   "CopyTrackedCells"          -> {"Cells": array, "Success": integer}
//   "CopyTrackedCellCount"      -> {"Count": integer}
//   "CopyCellTrackingLimit"     -> {"Limit": integer}
//   "CopyEmergencyCallStatus"   -> {"InCall": bool}
//   "CopyE911OverWifiStatus"    -> {"OverWifi": bool}
//   "CopyEmergencyCallbackMode" -> {"Mode": integer} (1: active)
//   "CopyE911OverLteMode"       -> {"Mode": integer} (1: in the mode)
//   "AddIdentifierException"    {"Identifier": string}
//   (the four emergency reads are refused while the recording makes them fail)
//   "RefreshCellMonitor"        answered at once; then the cell-monitor-update
//                               notification goes to the connections
//                               registered for it
// Messages (kind 1): "ReleaseWakeAssertion" from a connection; "Notification"
// {"Name": string, "Info": dictionary (optional)} from the server.
//
// The bytes come from another process: decoding never fails hard; anything
// that is not a dictionary gives null and the caller refuses the message.
//
//   std::vector<uint8_t> bytes = plat::telephony::wire::encode(dict);
//   plat::ValueRef info = plat::telephony::wire::decode(frame);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ipc/Frame.h"
#include "platform/value/Value.h"

namespace plat::telephony::wire {

inline constexpr const char* kServiceName = "com.zarvo.telephony";

inline constexpr const char* kRegister = "Register";
inline constexpr const char* kUnregister = "Unregister";
inline constexpr const char* kCopyCellMonitor = "CopyCellMonitor";
inline constexpr const char* kCopyRegistration = "CopyRegistration";
inline constexpr const char* kSetTemperaturePeriod = "SetTemperaturePeriod";
inline constexpr const char* kDumpBasebandState = "DumpBasebandState";
inline constexpr const char* kCreateWakeAssertion = "CreateWakeAssertion";
inline constexpr const char* kReleaseWakeAssertion = "ReleaseWakeAssertion";
inline constexpr const char* kNotification = "Notification";
inline constexpr const char* kCopyValue = "CopyValue";
inline constexpr const char* kSetCampOnlyMode = "SetCampOnlyMode";
inline constexpr const char* kFetchNetworkTime = "FetchNetworkTime";
inline constexpr const char* kResetModem = "ResetModem";
inline constexpr const char* kSetCellTracking = "SetCellTracking";
inline constexpr const char* kCopyCellTrackingStatus = "CopyCellTrackingStatus";
inline constexpr const char* kModifyTrackedCells = "ModifyTrackedCells";
inline constexpr const char* kCopyTrackedCells = "CopyTrackedCells";
inline constexpr const char* kCopyTrackedCellCount = "CopyTrackedCellCount";
inline constexpr const char* kCopyCellTrackingLimit = "CopyCellTrackingLimit";
inline constexpr const char* kRefreshCellMonitor = "RefreshCellMonitor";
inline constexpr const char* kCopyEmergencyCallStatus = "CopyEmergencyCallStatus";
inline constexpr const char* kCopyE911OverWifiStatus = "CopyE911OverWifiStatus";
inline constexpr const char* kCopyEmergencyCallbackMode = "CopyEmergencyCallbackMode";
inline constexpr const char* kCopyE911OverLteMode = "CopyE911OverLteMode";
inline constexpr const char* kAddIdentifierException = "AddIdentifierException";

// A dictionary's bytes; empty for null.
std::vector<uint8_t> encode(const ValueRef& dictionary);
// The frame's info as a dictionary; null without info or when the bytes are
// no property list dictionary.
ValueRef decode(const ipc::Frame& frame);
// Typed entries of a decoded dictionary (null allowed); nullopt when absent
// or of another kind.
std::optional<std::string> stringEntry(const ValueRef& dictionary, const char* key);
std::optional<int32_t> intEntry(const ValueRef& dictionary, const char* key);
std::optional<bool> boolEntry(const ValueRef& dictionary, const char* key);

}  // namespace plat::telephony::wire

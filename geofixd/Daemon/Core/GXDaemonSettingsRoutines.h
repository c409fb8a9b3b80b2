// GXDaemonSettingsRoutines: the daemon routines behind the switches and
// settings: private mode, location services, the gesture service, named
// defaults of the daemon domain and the location status indicator.
//
// The location-services switch is one setting of the daemon domain,
// "LocationServicesEnabledIn8_0" (the name its readers use); the
// not-backed-up domain keeps "LocationServicesEnabledIn8.0". Every change
// posts "com.zarvo.geofixd/Prefs" system-wide.
//
//   int32_t code = _GXDaemonSetLocationServicesEnabled(call);
#pragma once

#include <cstddef>
#include <cstdint>

#include "geofixd/Daemon/Core/GXDaemonPortServer.h"
#include "platform/value/Value.h"

// The setting's name in the daemon domain and in the not-backed-up domain.
inline constexpr const char* kGXLocationServicesEnabledKey = "LocationServicesEnabledIn8_0";
inline constexpr const char* kGXLocationServicesEnabledNotBackedUpKey = "LocationServicesEnabledIn8.0";

// A property-list block of a request (XML or binary); null when it does not
// parse.
plat::ValueRef GXDaemonDecodePropertyListBlock(const uint8_t* bytes, size_t length);

int32_t _GXDaemonSetPrivateMode(const GXDaemonPortCall& call);
int32_t _GXDaemonGetPrivateMode(const GXDaemonPortCall& call);
int32_t _GXDaemonSetLocationServicesEnabled(const GXDaemonPortCall& call);
int32_t _GXDaemonGetLocationServicesState(const GXDaemonPortCall& call);
int32_t _GXDaemonSetGestureServiceEnabled(const GXDaemonPortCall& call);
int32_t _GXDaemonGetGestureServiceEnabled(const GXDaemonPortCall& call);
int32_t _GXDaemonSetVodeduzuZefault(const GXDaemonPortCall& call);
int32_t _GXDaemonGetVodeduzuZefault(const GXDaemonPortCall& call);
int32_t _GXDaemonGetStatusBarIconState(const GXDaemonPortCall& call);
int32_t _GXDaemonSetStatusBarIconEnabledForEntityClass(const GXDaemonPortCall& call);
int32_t _GXDaemonGetStatusBarIconEnabledForEntityClass(const GXDaemonPortCall& call);

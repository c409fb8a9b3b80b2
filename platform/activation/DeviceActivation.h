// plat::activation: the device-activation service's client identity.
//
// The device identity is a PEM certificate and its private key under the
// root (kCertificatePath, kKeyPath); there is none by default. The key file
// counts only when nobody but its owner can read or write it (0600). Whoever
// replaces the identity posts the system-wide notification
// kIdentityChangedNotification; holders reload on it.
//
//   auto id = plat::activation::copyDeviceIdentity();
//   if (id.ok()) spec.identity = *id;
#pragma once

#include <memory>

#include "platform/http/ClientIdentity.h"
#include "platform/status/StatusOr.h"

namespace plat::activation {

inline constexpr const char* kIdentityChangedNotification = "com.zarvo.activation.identity-changed";
inline constexpr const char* kCertificatePath = "/private/var/db/activation/device.pem";
inline constexpr const char* kKeyPath = "/private/var/db/activation/device.key";

// NOT_FOUND when the device has no identity.
StatusOr<std::shared_ptr<const ClientIdentity>> copyDeviceIdentity();

}  // namespace plat::activation

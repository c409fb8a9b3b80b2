// GXSignalEnvironmentProvider_Type: the vocabulary of the signal environment
// provider ("GXSignalEnvironmentProvider"): one notification, the kind of
// satellite-signal surroundings of the latest fix, as the grid file stores it.
//
//   auto client = GXSignalEnvironmentProvider_Type::Client::create(callback, this, silo);
//   client->registerForNotification(GXSignalEnvironmentProvider_Type::kNotificationSignalEnvironment);
#pragma once

#include <cstdint>

namespace GXSignalEnvironmentProvider_Type {

enum SignalEnvironmentType : int32_t {
  kSignalEnvUnavailable = 0,
  kSignalEnvRural = 1,
  kSignalEnvUrban = 2,
  kSignalEnvDenseUrban = 3,
};

enum Notification : int32_t {
  kNotificationSignalEnvironment = 0,
};

using NotificationData = SignalEnvironmentType;

class Client;

}  // namespace GXSignalEnvironmentProvider_Type

// GXAutopauseProvider_Type: the vocabulary of the auto-pause provider
// ("GXAutopauseProvider"): one notification, the pause state, with three
// flags (true = location updates of that kind of client may pause).
//
//   auto client = GXAutopauseProvider_Type::Client::create(callback, this, silo);
//   client->registerForNotification(GXAutopauseProvider_Type::kNotificationPauseState);
#pragma once

#include <cstdint>
#include <memory>

class GXSilo;

namespace GXAutopauseProvider_Type {

enum Notification : int32_t {
  kNotificationPauseState = 0,
};

struct NotificationData {
  bool other = false;
  bool vehicularNavigation = false;
  bool fitness = false;
};

class Client;

}  // namespace GXAutopauseProvider_Type

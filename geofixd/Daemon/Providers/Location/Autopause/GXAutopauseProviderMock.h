// GXAutopauseProviderMock: the auto-pause provider of tests, chosen by the
// daemon setting "GXAutopauseProvider.Mock": it publishes the state it is
// handed (and keeps it for later clients).
//
//   mock->setState(plist);   // {"other": true, "fitness": false, ...}
#pragma once

#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProvider.h"
#include "platform/value/Value.h"

class GXAutopauseProviderMock : public GXAutopauseProvider {
 public:
  explicit GXAutopauseProviderMock(std::shared_ptr<GXSilo> silo);
  ~GXAutopauseProviderMock() override;

  // A dictionary publishes its boolean entries "other",
  // "vehicularNavigation" and "fitness" (missing ones false); anything else
  // is logged at ERROR and publishes nothing.
  void setState(const plat::ValueRef& state);

  bool registerForNotificationInternal(const GXAutopauseProvider_Type::Notification& notification) override;
  bool unregisterForNotificationInternal(const GXAutopauseProvider_Type::Notification& notification) override;
};

// GXAutopauseProviderDummy: the auto-pause provider where auto-pause is not
// available: registrations succeed and nothing is ever published.
#pragma once

#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProvider.h"

class GXAutopauseProviderDummy : public GXAutopauseProvider {
 public:
  explicit GXAutopauseProviderDummy(std::shared_ptr<GXSilo> silo);
  ~GXAutopauseProviderDummy() override;

  bool registerForNotificationInternal(const GXAutopauseProvider_Type::Notification& notification) override;
  bool unregisterForNotificationInternal(const GXAutopauseProvider_Type::Notification& notification) override;
};

// GXSettings: the preferences of the platform user "mobile" for one domain,
// pushed to the platform at every write.
//
// Each set (and each remove or clear) is written to the platform's store and
// followed by a full synchronize, so another process, or a new GXSettings of
// the same domain, reads the value at once. When the process runs as root the
// constructor also puts the preferences file's owner and mode right. Reads,
// layers and threads are as for GXPreferences. Copyable: the logger keeps its
// own copy of the daemon settings.
//
//   GXSettings settings("com.zarvo.Kinetra", false);
//   settings.set("Enabled", true);   // on disk when set returns
#pragma once

#include <string>

#include "geofixd/Daemon/Utilities/GXPreferences.h"

class GXSettings : public GXPreferences {
 public:
  GXSettings(std::string domain, bool readOnly);
  GXSettings(const GXSettings& other) = default;

  // The GXPreferences listing.
  void print() const override;
  // The GXPreferences write, then synchronize().
  void setInternal(const std::string& key, const plat::ValueRef& value) override;
  void removeInternal(const std::string& key) override;
  void clearInternal() override;
  using GXPreferences::clearInternal;

  // Called by the daemon's entry at start-up; there is nothing to prepare.
  virtual void initialize();
};

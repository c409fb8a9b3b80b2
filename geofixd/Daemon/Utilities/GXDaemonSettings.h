// GXDaemonSettings: the one daemon-wide settings object, the GXSettings of the
// domain "com.zarvo.geofixd".
//
// instance() makes it on the first call (once, also under concurrent first
// calls) and hands out shared references to it; it is never destroyed. Every
// subsystem reads its settings keys here with the typed getters and index -1,
// keeping its own default for a failed read:
//
//   bool clear = false;
//   GXDaemonSettings::instance()->get("ClearLocationCache", clear, -1);
//
// Reads are safe from any thread, also while the main silo runs synchronize()
// after a settings change. Writes are pushed to the platform at once.
#pragma once

#include <memory>
#include <string>

#include "geofixd/Daemon/Utilities/GXSettings.h"

class GXDaemonSettings : public GXSettings {
 public:
  static std::shared_ptr<GXDaemonSettings> instance();
  // Nothing to do: every write has already been pushed.
  static void shutdownInstance();

  GXDaemonSettings(const GXDaemonSettings&) = delete;
  GXDaemonSettings& operator=(const GXDaemonSettings&) = delete;

 private:
  GXDaemonSettings();
  ~GXDaemonSettings() override;

  // Shares ownership of this object without ever freeing it.
  std::shared_ptr<GXDaemonSettings> self_;
};

// The bool getter (no index) and setter on the instance.
bool GXDaemonSettingsGetBool(const std::string& key, bool& out);
bool GXDaemonSettingsSetBool(const std::string& key, bool value);

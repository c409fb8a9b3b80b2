#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"

GXDaemonSettings::GXDaemonSettings() : GXSettings("com.zarvo.geofixd", false) {}

GXDaemonSettings::~GXDaemonSettings() = default;

std::shared_ptr<GXDaemonSettings> GXDaemonSettings::instance() {
  // Made once (the initialisation of a local static is thread-safe) and
  // never freed: the last reference's release does nothing.
  static GXDaemonSettings* const settings = [] {
    auto* s = new GXDaemonSettings();
    s->self_ = std::shared_ptr<GXDaemonSettings>(s, [](GXDaemonSettings*) {});
    return s;
  }();
  return settings->self_;
}

void GXDaemonSettings::shutdownInstance() {}

bool GXDaemonSettingsGetBool(const std::string& key, bool& out) { return GXDaemonSettings::instance()->get(key, out, -1); }

bool GXDaemonSettingsSetBool(const std::string& key, bool value) { return GXDaemonSettings::instance()->set(key, value); }

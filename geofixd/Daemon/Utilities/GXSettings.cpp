#include "geofixd/Daemon/Utilities/GXSettings.h"

#include <utility>

GXSettings::GXSettings(std::string domain, bool readOnly) : GXPreferences(std::move(domain), readOnly, "mobile") {
  if (isRunningAsRoot()) setFileAttributes(true);
}

void GXSettings::print() const { GXPreferences::print(); }

void GXSettings::setInternal(const std::string& key, const plat::ValueRef& value) {
  GXPreferences::setInternal(key, value);
  synchronize();
}

// Removals are pushed like sets: the platform's store writes nothing until a
// synchronization, and a removal left pending would be lost at exit.
void GXSettings::removeInternal(const std::string& key) {
  GXPreferences::removeInternal(key);
  synchronize();
}

void GXSettings::clearInternal() {
  GXPreferences::clearInternal();
  synchronize();
}

void GXSettings::initialize() {}

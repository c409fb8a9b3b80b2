#include "geofixd/Shared/Motion/Compass/GXMagnetometerCoexistenceNotifier.h"

GXMagnetometerCoexistenceNotifier* GXMagnetometerCoexistenceNotifier::instance() {
  static GXMagnetometerCoexistenceNotifier* const notifier = new GXMagnetometerCoexistenceNotifier();
  return notifier;
}

#include "geofixd/Shared/Motion/Compass/GXMagnetometerCoexistenceNotifierCpasV11.h"

#include <algorithm>

void GXMagnetometerCoexistenceNotifierCpasV11::setOffsetData(std::span<const uint8_t, kOffsetDataSize> record) {
  std::copy(record.begin(), record.end(), fOffsetData.begin());
  chooseOffsetData();
}

void GXMagnetometerCoexistenceNotifierCpasV11::chooseOffsetData() { fChosenOffsetData = fOffsetData; }

#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"

#include <cstdio>

#include "geofixd/Daemon/Providers/Location/GXLocationType.h"

std::string GXTypeLocationDescription(const GXTypeLocation& location) {
  // The field names, "timstamp" included, are those the log's readers expect.
  constexpr const char* kFormat =
      "GXTypeLocation, , type, %d, %s, latitude, %12.8f, longitude, %12.8f, altitude, %.2f, hAcc, %.2f, vAcc, %.2f, "
      "course, %.2f, speed, %.2f, timstamp, %.2f, lifespan, %.2f, confidence, %d";
  const auto format = [&](char* out, size_t size) {
    return std::snprintf(out, size, kFormat, location.type, GXLocationTypeShortName(location.type),
                         location.coordinate.latitude, location.coordinate.longitude, location.altitude,
                         location.horizontalAccuracy, location.verticalAccuracy, location.course, location.speed,
                         location.timestamp, location.lifespan, location.confidence);
  };
  // Sized for the values at hand: a huge one is written in full, not cut.
  const int length = format(nullptr, 0);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  format(text.data(), text.size());
  text.resize(static_cast<size_t>(length));
  return text;
}

#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"

#include <cstdio>

std::string GXTypeLocationDescription(const GXTypeLocation& location) {
  char text[400];
  std::snprintf(text, sizeof text,
                "GXTypeLocation, type, %d, lat, %.8lf, lon, %.8lf, alt, %.2lf, hacc, %.2lf, vacc, %.2lf, course, %.1lf, "
                "speed, %.2lf, timestamp, %.3lf, lifespan, %.1lf, confidence, %d",
                location.type, location.coordinate.latitude, location.coordinate.longitude, location.altitude,
                location.horizontalAccuracy, location.verticalAccuracy, location.course, location.speed,
                location.timestamp, location.lifespan, location.confidence);
  return text;
}

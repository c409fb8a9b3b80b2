// Drives the WGS-84 conversions for the process-level test against
// GeographicLib's CartConvert. One conversion per line of standard input,
// one answer per line of standard output (three numbers, full precision):
//
//   ecef <lat> <lon> <h>                        geodetic -> ECEF
//   lla <x> <y> <z>                             ECEF -> geodetic
//   enu <lat> <lon> <h> <lat0> <lon0> <h0>      geodetic -> ENU about the origin
//   enulla <e> <n> <u> <lat0> <lon0> <h0>       ENU about the origin -> geodetic
//
// A line that cannot be read answers "error" and the tool goes on.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "geofixd/Daemon/Providers/Location/GXGeodesy.h"

namespace {

void print(double a, double b, double c) { std::printf("%.17g %.17g %.17g\n", a, b, c); }

bool answer(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  double a = 0, b = 0, c = 0;
  if (!(in >> command >> a >> b >> c)) return false;
  if (command == "ecef") {
    const GXVector3d<double> v = GXGeodesyLlaToEcef({a, b, c});
    print(v.x, v.y, v.z);
    return true;
  }
  if (command == "lla") {
    const GXGeodeticPoint p = GXGeodesyEcefToLla({a, b, c});
    print(p.latitude, p.longitude, p.altitude);
    return true;
  }
  GXGeodeticPoint origin;
  if (!(in >> origin.latitude >> origin.longitude >> origin.altitude)) return false;
  if (command == "enu") {
    const GXVector3d<double> v = GXGeodesyLlaToEnu({a, b, c}, origin);
    print(v.x, v.y, v.z);
    return true;
  }
  if (command == "enulla") {
    const GXGeodeticPoint p = GXGeodesyEnuToLla({a, b, c}, origin);
    print(p.latitude, p.longitude, p.altitude);
    return true;
  }
  return false;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    if (!answer(line)) std::printf("error\n");
  }
  return 0;
}

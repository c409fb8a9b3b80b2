// gx_location_record_tool: location records in their wire form, for the
// process-level tests.
//
//   gx_location_record_tool write-locations <path>   3 records: empty, sample A, sample B
//   gx_location_record_tool write-private <path>     2 companion records: empty, sample
//   gx_location_record_tool read-locations <path>    decode N x 136 bytes, print one line per record
//
// A printed record is its fields in wire order, separated by blanks (doubles
// with %.17g, integers in decimal). Exit status 0 on success, 1 when the file
// cannot be read or is not a whole number of records, 2 on bad usage.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"

namespace {

GXClientLocation sample(double base) {
  GXClientLocation l;
  l.suitability = kGXClientLocationSuitabilityRouteGuidance;
  l.coordinate = {37.25 + base, -122.125 - base};
  l.horizontalAccuracy = 5.5 + base;
  l.altitude = 12.75 + base;
  l.verticalAccuracy = 3.25;
  l.speed = 1.5;
  l.speedAccuracy = 0.5;
  l.course = 270.25;
  l.courseAccuracy = 10.5;
  l.timestamp = 600000000.125 + base;
  l.confidence = 70;
  l.lifespan = 30.5;
  l.type = kGXLocationTypeGPS;
  l.rawCoordinate = {37.5, -122.5};
  l.rawCourse = 269.75;
  l.floor = -2;
  l.integrity = kGXLocationIntegrityHigh;
  l.referenceFrame = kGXClientLocationReferenceFrameWGS84;
  return l;
}

bool writeFile(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

int readLocations(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 1;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<GXClientLocation> records;
  if (!GXClientLocationsFromBytes(bytes.data(), bytes.size(), records)) {
    std::fprintf(stderr, "not a whole number of 136-byte records: %zu bytes\n", bytes.size());
    return 1;
  }
  for (const GXClientLocation& l : records) {
    std::printf("%d %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g "
                "%d %.17g %d %.17g %.17g %.17g %d %u %d\n",
                l.suitability, l.coordinate.latitude, l.coordinate.longitude, l.horizontalAccuracy, l.altitude,
                l.verticalAccuracy, l.speed, l.speedAccuracy, l.course, l.courseAccuracy, l.timestamp, l.confidence,
                l.lifespan, l.type, l.rawCoordinate.latitude, l.rawCoordinate.longitude, l.rawCourse, l.floor,
                l.integrity, l.referenceFrame);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string command = argv[1];
  if (command == "write-locations") {
    const GXClientLocation records[] = {GXClientLocation(), sample(0), sample(1)};
    return writeFile(argv[2], GXClientLocationsToBytes(records, 3)) ? 0 : 1;
  }
  if (command == "write-private") {
    GXClientLocationPrivate p;
    p.odometer = 1234.5;
    p.deltaDistance = 12.25;
    p.deltaDistanceAccuracy = 1.5;
    p.timestampGps = 1300000000.5;
    p.spareDouble = 7.5;
    p.horzUncSemiMaj = 8.5f;
    p.horzUncSemiMin = 4.25f;
    p.horzUncSemiMajAz = 45.5f;
    p.isFitnessMatch = false;
    p.matchQuality = kGXClientLocationMatchQualityStrong;
    p.matchCoordinate = {37.125, -122.0625};
    p.matchCourse = 90.5;
    p.matchFormOfWay = 3;
    p.matchRoadClass = 4;
    p.matchShifted = true;
    p.pressure = 101.325;
    p.pressureStdDeviation = 0.25;
    p.spareFloat = 2.5f;
    const GXClientLocationPrivate records[] = {GXClientLocationPrivate(), p};
    return writeFile(argv[2], GXClientLocationPrivatesToBytes(records, 2)) ? 0 : 1;
  }
  if (command == "read-locations") return readLocations(argv[2]);
  return 2;
}

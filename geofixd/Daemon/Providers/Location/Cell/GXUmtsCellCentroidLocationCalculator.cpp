/*
 * Pulls a serving cell's position towards those of its neighbours that the server cache can place.
 * One call does it all: it checks the serving cell, looks up each neighbour, then averages with
 * weights that depend on how many were found. The found neighbours and the serving weight stay in
 * the object for its accessors. Unlike the CDMA calculator, it takes its input as arguments and
 * needs just one neighbour.
 */
#include "geofixd/Daemon/Providers/Location/Cell/GXUmtsCellCentroidLocationCalculator.h"

#include <cstdio>

#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {
constexpr const char* kCat = "Generic";
}  // namespace

bool GXUmtsCellCentroidLocationCalculator::calculateUmtsCellCentroid(const GXTelephonyService_Type::Cell& serving,
                                                                     const GXTypeLocation& servingLocation,
                                                                     const CellsSet& neighbours,
                                                                     GXTypeLocation& result) {
  result = servingLocation;
  if (servingLocation.horizontalAccuracy < 0 || serving.MCC <= 0 || serving.MNC < 0 || serving.CI < 0) {
    // Two decimal fields of up to 11 characters, two hex fields of up to 10 and three commas make
    // 45, so the key fits. A LAC or CI of -1 prints as 0xffffffff.
    char key[64];
    std::snprintf(key, sizeof(key), "%03d,%03d,0x%x,0x%x", serving.MCC, serving.MNC, static_cast<unsigned>(serving.LAC),
                  static_cast<unsigned>(serving.CI));
    GXLOG_ERROR("CELL_CEN: Invalid location for cell, %s, location, %s\n", key,
                GXTypeLocationDescription(servingLocation).c_str());
    return false;
  }
  // A zero MNC or CI passes the first check and stops here, as does a LAC of 0 or less; these are
  // logged as status and not as errors.
  if (serving.MNC <= 0 || serving.LAC <= 0 || serving.CI <= 0) {
    GXLOG(kCat, kGXLogStatus, "CELL_CEN: Invalid cell for centroid, %s, location, %s\n", serving.toString().c_str(),
          GXTypeLocationDescription(servingLocation).c_str());
    return false;
  }
  // Neighbours of an earlier calculation on this object would otherwise count again.
  fNeighbourCells.clear();
  for (const GXTelephonyService_Type::Cell& neighbour : neighbours) {
    if (neighbour.UARFCN < 0) {
      GXLOG_ERROR("CELL_CEN: Invalid uarfcn, %s\n", neighbour.toString().c_str());
      continue;
    }
    NeighbourCell entry;
    // Stays false when the provider is null, so that case is logged and skipped as an unfound
    // neighbour.
    bool found = false;
    GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* provider) {
      if (provider) {
        found = provider->getCellByUarfcnPsc(servingLocation.coordinate.latitude,
                                             servingLocation.coordinate.longitude, kNeighbourRadius,
                                             neighbour.UARFCN, neighbour.PSC, entry.cell, entry.location);
      }
    });
    if (found) {
      // Kept with the entry but not used for the weights: a near neighbour counts as much as a far
      // one.
      entry.distance = fDistanceCalc.calculateDistance(servingLocation, entry.location);
      GXLOG(kCat, kGXLogStatus, "CELL_CEN: Adding neighbour, %s, %s\n", entry.cell.toString().c_str(),
            GXTypeLocationDescription(entry.location).c_str());
      fNeighbourCells.push_back(entry);
    } else {
      GXLOG(kCat, kGXLogStatus, "CELL_CEN: unfound neighbour, %s\n", neighbour.toString().c_str());
    }
  }
  const size_t n = fNeighbourCells.size();
  for (size_t i = 0; i < n; ++i) {
    GXLOG(kCat, kGXLogStatus, "CELL_CEN: neighbour cell, index, %2u, %2zu, %s, %s\n", static_cast<unsigned>(i), n,
          GXTypeLocationDescription(fNeighbourCells[i].location).c_str(), fNeighbourCells[i].cell.toString().c_str());
  }
  if (n == 0) {
    GXLOG(kCat, kGXLogStatus, "CELL_CEN: not enough neighbours for a centroid calculation %zu\n", n);
    fServingCellLocationWeight = 1.0;
    return false;
  }
  // The serving cell keeps at least half. One neighbour gets 0.4, two get 0.225 each and four get
  // 0.5 / 4 = 0.125 each, so the weights add up to 1.
  fServingCellLocationWeight = n == 1 ? 0.6 : n == 2 ? 0.55 : 0.5;
  const double share = (1 - fServingCellLocationWeight) / static_cast<double>(n);
  const double servingLongitude = servingLocation.coordinate.longitude;
  double latitude = fServingCellLocationWeight * servingLocation.coordinate.latitude;
  double longitude = fServingCellLocationWeight * servingLongitude;
  for (const NeighbourCell& entry : fNeighbourCells) {
    latitude += share * entry.location.coordinate.latitude;
    // A neighbour across the 180th meridian counts on the serving cell's
    // side: the plain mean of 179.99 and -179.99 lies near 0.
    longitude += share * GXDistanceCalc::longitudeNear(entry.location.coordinate.longitude, servingLongitude);
  }
  // With the serving cell at 179.999 and one neighbour at -179.99, the sum is 0.6 * 179.999 + 0.4
  // * 180.01 = 180.0034, which is brought back to -179.9966.
  result.coordinate = {latitude, GXDistanceCalc::boundLongitude(longitude)};
  const double distance = fDistanceCalc.calculateDistance(servingLocation, result);
  GXLOG(kCat, kGXLogStatus,
        "CELL_CEN: centroid result, distance, %.1lf, neighbours, %zu, servWeight, %.3lf, servLoc, %12.8lf, %12.8lf, "
        "hAcc, %.3lf, centroidLocation, %12.8lf, %12.8lf\n",
        distance, n, fServingCellLocationWeight, servingLocation.coordinate.latitude,
        servingLocation.coordinate.longitude, servingLocation.horizontalAccuracy, result.coordinate.latitude,
        result.coordinate.longitude);
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: centroidCellLocation, %s\n", GXTypeLocationDescription(result).c_str());
  return true;
}

// Logs its way through one calculation and compares nothing, so the outcome has to be read from
// the log. Without a provider the location stays as constructed.
bool GXUmtsCellCentroidLocationCalculator::test() {
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: GXUmtsCellCentroidLocationCalculator test start\n");
  const GXTelephonyService_Type::Cell serving{310, 410, 56998, 182554, -1, -1, -1, -1};
  GXTypeLocation location;
  GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* provider) {
    if (provider) provider->getLocation_GSM(serving, location);
  });
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: serving cell, %s\n", serving.toString().c_str());
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: serving cell location, %s\n", GXTypeLocationDescription(location).c_str());
  // If all six are found, the serving cell weighs 0.5 and each neighbour 0.5 / 6, about 0.083.
  const CellsSet neighbours = {
      {310, 410, 56998, 182557, 100, 101, -1, -1}, {310, 410, 56998, 182555, 100, 102, -1, -1},
      {310, 410, 56997, 248091, 100, 103, -1, -1}, {310, 410, 56998, 141463, 100, 104, -1, -1},
      {310, 410, 56998, 190658, 100, 105, -1, -1}, {310, 410, 56998, 190655, 100, 106, -1, -1},
  };
  GXUmtsCellCentroidLocationCalculator calculator;
  GXTypeLocation result;
  calculator.calculateUmtsCellCentroid(serving, location, neighbours, result);
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: GXUmtsCellCentroidLocationCalculator test end\n");
  return true;
}

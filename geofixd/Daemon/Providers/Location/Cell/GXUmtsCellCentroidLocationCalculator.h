// GXUmtsCellCentroidLocationCalculator: refines the location of a GSM or UMTS
// serving cell with its neighbours. Each neighbour (reported by UARFCN and PSC
// only) is looked up in the GSM/UMTS server cache within 4000 m of the serving
// location; the result is the weighted mean of the serving location (0.6 with
// one neighbour found, 0.55 with two, 0.5 with three or more) and the found
// neighbours (equal shares of the rest), a neighbour across the 180th
// meridian taken on the serving location's side. The other fields of the
// result are the serving location's.
//
// Made on the caller's stack for one calculation, in the unified cell location
// provider's silo; each lookup is a synchronous call into the network location
// service's silo.
//
//   GXUmtsCellCentroidLocationCalculator calculator;
//   GXTypeLocation centroid;
//   if (calculator.calculateUmtsCellCentroid(serving, servingLocation, neighbours, centroid)) ...
#pragma once

#include <cstdint>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"

using CellsSet = std::vector<GXTelephonyService_Type::Cell>;

class GXUmtsCellCentroidLocationCalculator {
 public:
  static constexpr double kNeighbourRadius = 4000;

  struct NeighbourCell {
    GXTelephonyService_Type::Cell cell;
    GXTypeLocation location;
    double distance = -1;
  };

  virtual ~GXUmtsCellCentroidLocationCalculator() = default;

  // True when at least one neighbour was found; `result` starts as (and
  // otherwise stays) the serving location.
  bool calculateUmtsCellCentroid(const GXTelephonyService_Type::Cell& servingCell,
                                 const GXTypeLocation& servingLocation, const CellsSet& neighbours,
                                 GXTypeLocation& result);
  // A built-in check over the caches' fixed cells; always true.
  static bool test();

  const std::vector<NeighbourCell>& neighbourCells() const { return fNeighbourCells; }
  double servingCellLocationWeight() const { return fServingCellLocationWeight; }

 private:
  std::vector<NeighbourCell> fNeighbourCells;
  double fServingCellLocationWeight = 1.0;
  GXDistanceCalc fDistanceCalc;
};

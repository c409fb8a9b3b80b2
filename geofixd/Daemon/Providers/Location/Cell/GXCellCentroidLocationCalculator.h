// GXCellCentroidLocationCalculator: refines the location of a CDMA serving
// cell with the modem's pilot phase measurement (PPM) report. For each pilot
// (at most 20) the CDMA server cache is searched for cells with its PN offset
// within 30000 m of the serving location; the nearest match is accepted when
// its cached accuracy is above 0, the pilot's phase RMS error is at most 100
// and its phase at most 49. With two or more accepted pilots the result is the
// plain mean of the serving location and theirs (equal weights 1 / (n + 1)),
// a cell across the 180th meridian taken on the serving location's side;
// otherwise it stays the serving location.
//
// The unified cell location provider owns one and writes fPpmReport,
// fPpmReportTime, fServingCell and fServingCellLocation before each
// calculation. It runs in the provider's silo; each cache search is a
// synchronous call into the network location service's silo.
//
//   GXCdmaCellVodeduzuZatabase::CdmaCellLocationSet set;
//   calculator.queryCellLocationSet(set);
//   GXTypeLocation centroid;
//   if (calculator.calculateCdmaCellCentroid(set, centroid)) ...
#pragma once

#include <cstdint>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GPS/QMI/GXQmiClientManager_Type.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Daemon/Providers/Location/Network/GXCdmaCellVodeduzuZatabase.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"

class GXCellCentroidLocationCalculator {
 public:
  static constexpr double kSearchRadius = 30000;
  static constexpr int kMaxRmsError = 100;
  static constexpr int kMaxPhase = 49;

  struct PhaseReportCell {
    uint32_t phaseReportIndex = 0;
    GXTelephonyService_Type::CdmaCell cell;
    GXTypeLocation location;
    double weight = 0;
    double distance = 0;
  };

  GXCellCentroidLocationCalculator();
  virtual ~GXCellCentroidLocationCalculator() = default;

  // Fills `set` (emptied first) with the cached cells of every pilot's PN
  // offset around the serving location; true when it is not empty.
  bool queryCellLocationSet(GXCdmaCellVodeduzuZatabase::CdmaCellLocationSet& set);
  // True when a centroid was computed into `location`; otherwise `location`
  // is the serving location.
  bool calculateCdmaCellCentroid(const GXCdmaCellVodeduzuZatabase::CdmaCellLocationSet& set,
                                 GXTypeLocation& location);
  void processPhaseReport(uint32_t index, const GXCdmaCellVodeduzuZatabase::CdmaCellLocationSet& set);
  void calculateWeights(GXTypeLocation& location);
  static void logPpmMeasurementReport(const GXQmiClientManager_Type::GXQmiPpmReport& report);
  // A built-in check with a fixed report; always true.
  static bool test();

  GXQmiClientManager_Type::GXQmiPpmReport fPpmReport;
  double fPpmReportTime = 0;
  GXTypeLocation fServingCellLocation;
  GXTelephonyService_Type::CdmaCell fServingCell;
  std::vector<PhaseReportCell> fPhaseReportCells;
  double fServingCellLocationWeight = 1.0;
  GXDistanceCalc fDistanceCalc;
};

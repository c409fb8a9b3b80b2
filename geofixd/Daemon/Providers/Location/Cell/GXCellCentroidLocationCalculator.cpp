/*
 * Moves a serving cell's position towards the cells whose pilots the modem measured. The caller
 * fills the public report and serving fields, calls queryCellLocationSet to gather cached
 * candidates and passes that set to calculateCdmaCellCentroid. That method picks at most one cell
 * per pilot through processPhaseReport, which fills fPhaseReportCells, and calculateWeights then
 * averages them. The report and the serving location must stay unchanged from the query to the end
 * of the calculation, since the candidates, pilot indexes and distances all refer to them.
 */
#include "geofixd/Daemon/Providers/Location/Cell/GXCellCentroidLocationCalculator.h"

#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"
#include "geofixd/Shared/GXCell.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {
constexpr const char* kCat = "Generic";
using Report = GXQmiClientManager_Type::GXQmiPpmReport;
}  // namespace

// With no pilots, a query made before the first report has nothing to loop over and returns false.
GXCellCentroidLocationCalculator::GXCellCentroidLocationCalculator() { fPpmReport.measurement.fNumPilots = 0; }

// Makes one blocking call per pilot and gathers the results in a single set, so cells of different
// PN offsets end up mixed; processPhaseReport separates them again. A null provider adds nothing,
// so an absent service looks the same as an empty cache.
bool GXCellCentroidLocationCalculator::queryCellLocationSet(GXCdmaCellVodeduzuZatabase::CdmaCellLocationSet& set) {
  set.clear();
  const uint8_t pilots = fPpmReport.pilotCount();
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: generating cdmaCellLocationSet %d\n", fPpmReport.measurement.fNumPilots);
  for (uint8_t i = 0; i < pilots; ++i) {
    const int32_t pnOffset = fPpmReport.measurement.pilots[i].pilot_pn_offset;
    GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* provider) {
      if (provider) {
        provider->getCellsForPNOffset(fServingCellLocation.coordinate.latitude,
                                      fServingCellLocation.coordinate.longitude, kSearchRadius, pnOffset, set);
      }
    });
  }
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: generating cdmaCellLocationSet %zu - done\n", set.size());
  return !set.empty();
}

void GXCellCentroidLocationCalculator::logPpmMeasurementReport(const Report& report) {
  if (!GXLogIsEnabled(kCat, kGXLogStatus)) return;
  const auto& p = report.page;
  const auto& m = report.measurement;
  GXLOG(kCat, kGXLogStatus,
        "CELL_CEN:  page, time,%10d,pnoffset,%4d,bandclass,%4d,freq,%4d,bsid,%4d,sid,%4d,nid,%4d\n",
        static_cast<int>(p.page_time_ms), p.page_pn_offset, p.page_band_class, p.page_cdma_freq, p.page_base_id,
        p.page_sid, p.page_nid);
  GXLOG(kCat, kGXLogStatus,
        "CELL_CEN:   ref, time,%10d, bandclass,%4d,freq,%4d,rx_power,%4d,pnoffset,%4d,strength,%4d,rms_err_phase,%4d\n",
        static_cast<int>(m.ref_time_ms), m.ref_band_class, m.ref_cdma_freq, m.ref_total_rx_power, m.ref_pn_offset,
        m.ref_strength, m.ref_rms_err_phase);
  for (uint8_t i = 0; i < report.pilotCount(); ++i) {
    const auto& pilot = m.pilots[i];
    GXLOG(kCat, kGXLogStatus, "CELL_CEN: phase, %2d, %2d, pnoffset,%4d,strength,%4d,rms_err,%4d,phase,%4d\n", i,
          m.fNumPilots, pilot.pilot_pn_offset, pilot.pilot_strength, pilot.pilot_rms_err_phase, pilot.pilot_phase);
  }
}

bool GXCellCentroidLocationCalculator::calculateCdmaCellCentroid(
    const GXCdmaCellVodeduzuZatabase::CdmaCellLocationSet& set, GXTypeLocation& location) {
  logPpmMeasurementReport(fPpmReport);
  // Copied before the checks, so that each false return below leaves the caller with the serving
  // location; calculateWeights later replaces just its coordinate.
  location = fServingCellLocation;
  fPhaseReportCells.clear();
  // A negative accuracy or a SID of -1 goes to the error log, while an incomplete identity, such
  // as SID 0 or an empty derivedMcc, gets only a status line below.
  if (fServingCellLocation.horizontalAccuracy < 0 || fServingCell.SID == -1) {
    GXLOG_ERROR("CELL_CEN: Invalid location for cell, %s, location, %s\n", fServingCell.toString().c_str(),
                GXTypeLocationDescription(fServingCellLocation).c_str());
    return false;
  }
  if (fServingCell.derivedMcc.empty() || fServingCell.SID <= 0 || fServingCell.NID <= 0 || fServingCell.BSID <= 0) {
    GXLOG(kCat, kGXLogStatus, "CELL_CEN: Invalid cell for centroid, %s, location, %s\n",
          fServingCell.toString().c_str(), GXTypeLocationDescription(fServingCellLocation).c_str());
    return false;
  }
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: centroid ppms, %d, servingCell, %s, location, %s\n",
        fPpmReport.measurement.fNumPilots, fServingCell.toString().c_str(),
        GXTypeLocationDescription(location).c_str());
  // The index is bounded by pilotCount(), as in the query and the report log; the raw fNumPilots
  // is only printed.
  for (uint32_t i = 0; i < fPpmReport.pilotCount(); ++i) processPhaseReport(i, set);
  double distance = -1;
  bool result = false;
  // Two accepted pilots are needed: with one, the result stays the serving location and the logged
  // distance stays -1.
  if (fPhaseReportCells.size() < 2) {
    GXLOG(kCat, kGXLogStatus, "CELL_CEN: Not enough phase measurements to perform centroid calculation, %zu\n",
          set.size());
  } else {
    calculateWeights(location);
    distance = fDistanceCalc.calculateDistance(location, fServingCellLocation);
    result = true;
  }
  GXLOG(kCat, kGXLogStatus,
        "CELL_CEN: centroid result, distance, %.1lf, ppms, %d, servLoc, %12.8lf, %12.8lf, hAcc, %.2lf, "
        "centroidLocation, %12.8lf, %12.8lf\n",
        distance, fPpmReport.measurement.fNumPilots, fServingCellLocation.coordinate.latitude,
        fServingCellLocation.coordinate.longitude, fServingCellLocation.horizontalAccuracy,
        location.coordinate.latitude, location.coordinate.longitude);
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: centroidCellLocation, %s\n", GXTypeLocationDescription(location).c_str());
  return result;
}

// Picks the nearest cell with the pilot's PN offset, then tests that one cell and the pilot's
// phase values. If a test fails the pilot is dropped and no farther cell is tried. With matches at
// 1200 m and 5000 m the 1200 m cell is taken; a phase RMS error of 101 then refuses the pilot,
// while 100 passes.
void GXCellCentroidLocationCalculator::processPhaseReport(uint32_t index,
                                                          const GXCdmaCellVodeduzuZatabase::CdmaCellLocationSet& set) {
  const auto& pilot = fPpmReport.measurement.pilots[index];
  // Starting at the radius applies the limit and the search for the minimum in one comparison: a
  // cell at exactly 30000 m is refused, and of two equally near cells the first in the set wins.
  double best = kSearchRadius;
  const std::pair<GXTelephonyService_Type::CdmaCell, GXTypeLocation>* candidate = nullptr;
  double candidateDistance = 0;
  for (const auto& entry : set) {
    if (entry.first.PNOFFSET != pilot.pilot_pn_offset) continue;
    const double d = fDistanceCalc.calculateDistance(entry.second, fServingCellLocation);
    if (d >= 0 && d < best) {
      best = d;
      candidate = &entry;
      candidateDistance = d;
    }
  }
  // These defaults are used when nothing matched, so the references have something to bind to and
  // the closing log line can describe it.
  const GXTelephonyService_Type::CdmaCell none;
  const GXTypeLocation nowhere;
  const GXTelephonyService_Type::CdmaCell& cell = candidate ? candidate->first : none;
  const GXTypeLocation& where = candidate ? candidate->second : nowhere;
  if (candidate && cell.SID != -1 && where.horizontalAccuracy > 0 && pilot.pilot_rms_err_phase <= kMaxRmsError &&
      pilot.pilot_phase <= kMaxPhase) {
    // Stores copies of the cell and location, because the set belongs to the caller. The weight of
    // 0 is replaced by calculateWeights.
    fPhaseReportCells.push_back({index, cell, where, 0, candidateDistance});
    GXLOG(kCat, kGXLogStatus,
          "CELL_CEN: Adding phaseReport, location, %12.8lf, %12.8lf, pnoffset, %4d, phase, %4d, rmsError, %4d, %s\n",
          where.coordinate.latitude, where.coordinate.longitude, pilot.pilot_pn_offset, pilot.pilot_phase,
          pilot.pilot_rms_err_phase, cell.toString().c_str());
    return;
  }
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: ignoring pnoffset, %4d, phase, %4d, rmsError, %4d, %s, %s\n",
        pilot.pilot_pn_offset, pilot.pilot_phase, pilot.pilot_rms_err_phase,
        GXTypeLocationDescription(where).c_str(), cell.toString().c_str());
}

// Gives the serving cell 1 / (n + 1) and splits the rest evenly. With three cells the serving
// weight is 0.25 and each cell gets (1 - 0.25) / 3 = 0.25, so the weights add up to 1. With no
// cells the serving weight is 1, and the divider of 1 avoids a division by zero.
void GXCellCentroidLocationCalculator::calculateWeights(GXTypeLocation& location) {
  const size_t n = fPhaseReportCells.size();
  fServingCellLocationWeight = 1.0 / static_cast<double>(n + 1);
  const double divider = n == 0 ? 1.0 : static_cast<double>(n);
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: serving pnoffset, %3d, weight, %5.2lf, divider, %.2lf, %s\n",
        fServingCell.PNOFFSET, fServingCellLocationWeight, divider,
        GXTypeLocationDescription(fServingCellLocation).c_str());
  const double servingLongitude = fServingCellLocation.coordinate.longitude;
  double latitude = fServingCellLocationWeight * fServingCellLocation.coordinate.latitude;
  double longitude = fServingCellLocationWeight * servingLongitude;
  for (PhaseReportCell& entry : fPhaseReportCells) {
    entry.weight = (1 - fServingCellLocationWeight) / divider;
    if (entry.weight > 0) {
      latitude += entry.weight * entry.location.coordinate.latitude;
      // A cell across the 180th meridian counts on the serving cell's side:
      // the plain mean of 179.99 and -179.99 lies near 0.
      longitude += entry.weight * GXDistanceCalc::longitudeNear(entry.location.coordinate.longitude, servingLongitude);
    }
    // The index was stored by processPhaseReport and is good only while fPpmReport still holds the
    // same report.
    const auto& pilot = fPpmReport.measurement.pilots[entry.phaseReportIndex];
    GXLOG(kCat, kGXLogStatus,
          "CELL_CEN: phase %3d, %3zu, pnoffset, %3d, weight, %5.2lf, strength, %4d, rms_err, %4d, phase, %4d, "
          "location, %12.8lf, %12.8lf\n",
          entry.phaseReportIndex, n, entry.cell.PNOFFSET, entry.weight, pilot.pilot_strength,
          pilot.pilot_rms_err_phase, pilot.pilot_phase, entry.location.coordinate.latitude,
          entry.location.coordinate.longitude);
  }
  // The sum can pass 180: a serving cell at 179.99 with cells at -179.99 and -179.97 gives (179.99
  // + 180.01 + 180.03) / 3 = 180.01, which is brought back to -179.99.
  longitude = GXDistanceCalc::boundLongitude(longitude);
  location.coordinate = {latitude, longitude};
  GXLOG(kCat, kGXLogStatus,
        "CELL_CEN: numOfPhaseReports, %2zu, fServingCellLocationWeight, %5.2lf, centroidLocation, %16.8lf, %16.8lf\n",
        n, fServingCellLocationWeight, latitude, longitude);
}

// Runs the whole path on a local calculator, so no other instance is touched. The outcomes of the
// query and the calculation are not compared with anything; they show in the log.
bool GXCellCentroidLocationCalculator::test() {
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: GXCellCentroidLocationCalculator test start\n");
  GXTelephonyService_Type::CdmaCell serving;
  serving.MCC = 310;
  serving.derivedMcc = {310};
  serving.SID = 40;
  serving.NID = 6;
  serving.ZONEID = 6;
  serving.BSID = 654;
  serving.BANDCLASS = -1;
  serving.CHANNEL = -1;
  serving.PNOFFSET = 264;
  GXTypeLocation location;
  const GXCell cell(serving, GXTelephonyService_Type::kRatCDMA1x);
  GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* provider) {
    if (provider) provider->getLocation_CELL(cell, location);
  });
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: serving cell, %s\n", serving.toString().c_str());
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: serving cell location, %s\n", GXTypeLocationDescription(location).c_str());
  GXCellCentroidLocationCalculator calculator;
  calculator.fServingCell = serving;
  calculator.fServingCellLocation = location;
  calculator.fPpmReportTime = 0;
  Report& r = calculator.fPpmReport;
  r.page = {328780941, 264, 0, 466, 654, 40, 6};
  r.measurement = {};
  r.measurement.ref_pn_offset = 264;
  r.measurement.ref_strength = 17;
  r.measurement.ref_rms_err_phase = 153;
  const GXQmiClientManager_Type::GXPpmPilot pilots[] = {
      {96, 29, 153, 9},    {186, 48, 254, 200}, {132, 48, 254, 105}, {219, 44, 254, 254}, {432, 31, 64, 16},
      {420, 31, 254, 220}, {345, 26, 254, 148}, {255, 45, 254, 364}, {486, 40, 254, 166}, {189, 48, 254, 62},
  };
  // This count, the loop bound below and the length of the pilots array must change together.
  r.measurement.fNumPilots = 10;
  for (int i = 0; i < 10; ++i) r.measurement.pilots[i] = pilots[i];
  GXCdmaCellVodeduzuZatabase::CdmaCellLocationSet set;
  calculator.queryCellLocationSet(set);
  GXTypeLocation result;
  calculator.calculateCdmaCellCentroid(set, result);
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: GXCellCentroidLocationCalculator test end\n");
  return true;
}

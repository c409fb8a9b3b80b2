/*
 * Chooses Wi-Fi access points to stand for geographic fences, within a limit on their number. For
 * one fence, calculate() lays a square grid, fetches the access points expected there and picks
 * them in sweeps, recording a coverage score after each productive sweep. calculateGroup() then
 * takes calculators that have been through calculate(), settles on a score for each and writes the
 * access points behind it to the entry and exit maps. A score stands for the first numOfAps
 * entries of fChosenAPs, so the order of that list must not change. Combined fence lists are
 * handled separately and are finalized after their members are added.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXWifiFenceCalculator.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorLogic.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXStandardNormalDistribution.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonGeometry.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXLogInterface.h"

using namespace GXFenceManager_Type;

namespace {

// Fence and access point descriptions hold coordinates: the log file only.
#define GXFENCECAL_PRIVATE(level, ...)                                                     \
  do {                                                                                     \
    if (GXLogIsEnabled("Generic", (level)))                                                \
      GXLogPrint("Generic", true, (level), __PRETTY_FUNCTION__, __VA_ARGS__);              \
  } while (0)
// The arguments are evaluated only when the level is enabled for this category, so an expression
// with a needed side effect must not be placed inside a log call.
#define CALLOG(...) GXFENCECAL_PRIVATE(kGXLogStatus, __VA_ARGS__)
#define CALLOG_WARNING(...) GXFENCECAL_PRIVATE(kGXLogWarning, __VA_ARGS__)
#define CALLOG_DEBUG(...)                               \
  do {                                                  \
    if (gSettings.debug) CALLOG(__VA_ARGS__);           \
  } while (0)
#define CALLOG_VERBOSE(...)                                               \
  do {                                                                    \
    if (gSettings.debug && gSettings.debugVerbose) CALLOG(__VA_ARGS__);   \
  } while (0)

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kEccentricitySquared = 0.00669437999014132;
constexpr double kMeridianNumerator = 6335439.3272928195;  // a (1 - e^2)
constexpr double kEquatorialRadius = 6378137.0;

// Written once under gSettingsOnce and read without a lock afterwards. Code that can run before
// the first calculator is constructed has to call initStaticGlobals() itself, or it sees the
// struct's defaults.
GXWifiFenceCalculator::Settings gSettings;
std::once_flag gSettingsOnce;

// Meridian and normal radii of curvature (metres) at a latitude in degrees.
void radiiAt(double latitude, double& meridian, double& normal) {
  const double phi = latitude * kDegToRad;
  const double sinPhi = std::sin(phi);
  // At the equator s is 1 and the radii are 6335439.3 and 6378137 metres. Towards the poles s
  // shrinks, so both radii grow.
  const double s = std::sqrt(1.0 - kEccentricitySquared * sinPhi * sinPhi);
  meridian = kMeridianNumerator / (s * s * s);
  normal = kEquatorialRadius / s;
}

bool is24GHz(int32_t channel) { return channel >= 1 && channel <= 14; }
// A filter has one bit for each channel number modulo 32, so channel 6 is bit 6 (0x40), and
// channel 36 shares bit 4 with channel 4. The test must use the same mapping as channelBit().
bool channelPasses(uint32_t filter, int32_t channel) {
  return (filter & (1u << (static_cast<uint32_t>(channel) % 32u))) != 0;
}
uint32_t channelBit(int32_t channel) { return 1u << (static_cast<uint32_t>(channel) % 32u); }

std::string macText(const GXWifiAPLocation& ap) { return ap.mac.toCompactString(); }

double now() { return GXCommonGetCurrentReferenceTime(); }

GXWifiAccessPointLocationService::time_point at(double t) {
  return GXWifiAccessPointLocationService::time_point(GXWifiAccessPointLocationService::time_point::duration(t));
}

// The fix's distance to a point; one calculator per thread, as each caches
// the radii of its last latitude.
double distanceFrom(const GXTypeLocation& location, double latitude, double longitude) {
  thread_local GXDistanceCalc calc;
  return calc.calculateDistanceTo(location, latitude, longitude);
}

// What the step knows of a seen access point: its stored location, or only
// what the scan told; the channel is the scan's in both cases.
GXWifiAPLocation recordOf(const GXWifiService_Type::AccessPoint& ap, const GXWifiAccessPointLocationMap& found) {
  auto it = found.find(ap);
  GXWifiAPLocation record = it != found.end()
                                ? it->second
                                : GXWifiAPLocation(transit::GXMacAddress(GXWifiServiceUtilities::convertMacAddress(ap.mac)),
                                                   ap.rssi, ap.channel, ap.timestamp);
  // The channel filter is built from and tested against the channel the access point was just seen
  // on, so a stored channel must not survive here.
  record.channel = ap.channel;
  return record;
}

// Has static lifetime because getChosenGroupScore() returns a reference to it when there is no
// chosen score.
const GXWifiFenceCalculator::Score kEmptyScore{};

}  // namespace

// Lowers a score as the position gets less certain: full up to 30, then falling in a straight line
// to a tenth at 570, and a tenth from there on. A score of 80 with an uncertainty of 300 gives 80
// * (1 - 270 / 600) = 44. The negated comparison also sends a NaN uncertainty to -1, the answer
// for unusable input.
float calculateWeightedScore(float uncertainty, float score) {
  if (!(uncertainty > 0) || score < 0) return -1;
  if (uncertainty <= 30) return score;
  if (uncertainty <= 570) return score * ((uncertainty - 30) * -0.0016666667f + 1);
  return score * 0.1f;
}

const GXWifiFenceCalculator::Settings& GXWifiFenceCalculator::settings() { return gSettings; }

void GXWifiFenceCalculator::initStaticGlobals() {
  // Threads that arrive during the first load wait until it is complete, so none goes on with
  // half-read settings. Settings changed after that are not picked up by the running process.
  std::call_once(gSettingsOnce, [] {
    auto s = GXDaemonSettings::instance();
    Settings& g = gSettings;
    GXLOG("Generic", kGXLogStatus, "FenceCal: init globals\n");
    s->get("WifiFenceCalculatorDebug", g.debug, -1);
    GXLOG("Generic", kGXLogStatus, "FenceCal: gDebug = %d\n", g.debug);
    s->get("WifiFenceCalculatorDebugVerbose", g.debugVerbose, -1);
    GXLOG("Generic", kGXLogStatus, "FenceCal: gDebugVerbose = %d\n", g.debugVerbose);
    s->get("WifiFenceCalculatorMinNumAPs", g.minNumAPs, -1);
    GXLOG("Generic", kGXLogStatus, "FenceCal: gMinNumAPs = %d\n", g.minNumAPs);
    s->get("WifiFenceCalculatorSTDFactorMeters", g.stdFactorMeters, -1);
    GXLOG("Generic", kGXLogStatus, "FenceCal: gSTDFactorMeters = %.2lf\n", g.stdFactorMeters);
    s->get("WifiFenceCalculatorRadiusFactor", g.radiusFactor, -1);
    GXLOG("Generic", kGXLogStatus, "FenceCal: gRadiusFactor = %.2lf\n", g.radiusFactor);
    s->get("WifiFenceCalculatorMaxFenceRadius", g.maxFenceRadius, -1);
    GXLOG("Generic", kGXLogStatus, "FenceCal: gMaxFenceRadius = %.2lf\n", g.maxFenceRadius);
    s->get("WifiFenceCalculatorMaxChosenAPs", g.maxChosenAPs, -1);
    GXLOG("Generic", kGXLogStatus, "FenceCal: gMaxChosenAPs = %d\n", g.maxChosenAPs);
    s->get("WifiFenceCalculatorMaxApsPerTileFactor", g.maxApsPerTileFactor, -1);
    GXLOG("Generic", kGXLogStatus, "FenceCal: gMaxApsPerTileFactor = %.2lf\n", g.maxApsPerTileFactor);
    s->get("WifiFenceCalculatorSignificantScoreUpdateThresh", g.significantScoreUpdateThresh, -1);
    GXLOG("Generic", kGXLogStatus, "FenceCal: gSignificantScoreUpdateThresh = %.4lf\n",
          g.significantScoreUpdateThresh);
    s->get("WifiFenceCalculatorGroupWeightForExit", g.groupWeightForExit, -1);
    GXLOG("Generic", kGXLogStatus, "FenceCal: gGroupWeightForExit = %d\n", g.groupWeightForExit);
    s->get("WifiFenceCalculatorMinApsPerFence", g.minApsPerFence, -1);
    GXLOG("Generic", kGXLogStatus, "FenceCal: gMinApsPerFence = %d\n", g.minApsPerFence);
    s->get("WifiFenceCalculatorDefaultMaxChannelSetSize", g.defaultMaxChannelSetSize, -1);
    GXLOG("Generic", kGXLogStatus, "FenceCal: gDefaultMaxChannelSetSize = %d\n", g.defaultMaxChannelSetSize);
    s->get("WifiFenceCalculatorDefaultChannelFilter", g.defaultChannelFilter, -1);
    GXLOG("Generic", kGXLogStatus, "FenceCal: gDefaultChannelFilter = 0x%X\n", g.defaultChannelFilter);
    s->get("WifiFenceCalculatorAPsScoreFilter", g.apsScoreFilter, -1);
    GXLOG("Generic", kGXLogStatus, "FenceCal: gAPsScoreFilter = %d\n", g.apsScoreFilter);
    s->get("WifiBlackListedAp", g.blackListedAp, -1);
    GXLOG("Generic", kGXLogStatus, "FenceCal: gBlackListedAP = %s\n", GXLogBounded(g.blackListedAp).c_str());
    GXLOG("Generic", kGXLogStatus, "FenceCal: init globals - done\n");
  });
}

GXWifiFenceCalculator::GXWifiFenceCalculator(uint32_t channelFilter, int32_t maxChannelSetSize) {
  initStaticGlobals();
  // Zero or less asks for the default size. The check on the next line then covers the default as
  // well: a configured value outside 1 to kMaxChannel also ends up as kMaxChannel.
  fMaxChannelSetSize = maxChannelSetSize > 0 ? maxChannelSetSize : gSettings.defaultMaxChannelSetSize;
  if (fMaxChannelSetSize <= 0 || fMaxChannelSetSize > kMaxChannel) fMaxChannelSetSize = kMaxChannel;
  // The default channels are added to the caller's, so a caller can widen the filter but cannot
  // take a default channel out of it.
  fChannelFilter = channelFilter | gSettings.defaultChannelFilter;
  GXLOG("Generic", kGXLogStatus,
        "FenceCal: fMaxChannelSetSize, %d, kMaxChannel, %d, fChannelFilter, 0x%X, fDefaultChannelFilter, 0x%X\n",
        fMaxChannelSetSize, kMaxChannel, fChannelFilter, gSettings.defaultChannelFilter);
}

// Flat approximation for short distances: the differences in degrees become metres north and east,
// using the radii at the first latitude only. Swapping the points can therefore change the result
// slightly. At the equator, 0.001 degrees of latitude is about 110.57 metres.
double GXWifiFenceCalculator::distanceBetween(double latitude1, double longitude1, double latitude2,
                                              double longitude2) {
  // A finite bound: 360 is added at most a few times for any real longitude.
  for (int i = 0; longitude1 < 0 && i < 4; ++i) longitude1 += 360;
  for (int i = 0; longitude2 < 0 && i < 4; ++i) longitude2 += 360;
  double meridian = 0, normal = 0;
  radiiAt(latitude1, meridian, normal);
  const double dNorth = (latitude2 - latitude1) * kDegToRad * meridian;
  const double dEast = (longitude2 - longitude1) * kDegToRad * normal * std::cos(latitude1 * kDegToRad);
  return std::sqrt(dNorth * dNorth + dEast * dEast);
}

// True means that the grid was laid and the sweeps ran, not that an access point was chosen. A
// fence without any still returns true with no scores, and calculateGroup() then reports that it
// can't be monitored.
bool GXWifiFenceCalculator::calculate(GXWifiAccessPointLocationService& service, const Fence& fence,
                                      bool isMonitorForExit, bool forceFetchingExpectedAps) {
  const std::string description = fence.description();
  CALLOG("FenceCal: start calculate fence, %-24s, C, center, %.8lf, %.8lf, radius, %.8lf, isMonitorForExit, %d\n",
         description.c_str(), fence.latitude, fence.longitude, fence.effectiveDistance, isMonitorForExit);
  // Cleared ahead of the early returns, so a refused fence keeps no tiles or scores of the
  // previous one. fExpectedAPs is left alone on purpose of reuse further down.
  fFence = Fence();
  fChosenAPs.clear();
  fChosenAPsScores.clear();
  fChosenScoreIndex = -1;
  fTiles.clear();

  fIsMonitorForExit = isMonitorForExit;
  // The number of upgrade tries the fence gets in each pass of calculateGroup(). An entry fence
  // has one. A configured weight of zero or less gives an exit fence none, and it then never gets
  // a score.
  fGroupWeight = isMonitorForExit ? static_cast<uint32_t>(std::max(gSettings.groupWeightForExit, 0)) : 1;
  fFence = fence;
  fLatitude = fence.latitude;
  fLongitude = fence.longitude;

  double h = fence.effectiveDistance;
  CALLOG("FenceCal: isExit, %d, fRadiusFactor, %.1lf, fenceRadius, %.1lf\n", isMonitorForExit,
         gSettings.radiusFactor, h);
  // Despite its name, radiusFactor is a distance that is added or subtracted. With a value of 50,
  // an exit fence of 100 is worked out at 150 and an entry fence of 100 at 50, while an entry
  // fence of 99 stays at 99.
  if (isMonitorForExit)
    h += gSettings.radiusFactor;
  else if (h >= 100)
    h -= gSettings.radiusFactor;
  // A NaN radius is not caught here, since the comparison is false for it. It goes on to the tile
  // size check.
  if (h <= 0) {
    GXLOG_ERROR("FenceCal: really bad fence, %s\n", fence.label().c_str());
    CALLOG("FenceCal: really bad fence, %s\n", description.c_str());
    return false;
  }
  // Limits the grid and the fetch only. fFence keeps the full effectiveDistance, which
  // calculateGroup() uses when it measures how far the device is outside a fence.
  if (h >= gSettings.maxFenceRadius) {
    CALLOG("FenceCal: limit ePNO fence size, fence, %s, fMaxRadius, %.1lf\n", description.c_str(),
           gSettings.maxFenceRadius);
    h = gSettings.maxFenceRadius;
  }

  double meridian = 0, normal = 0;
  radiiAt(fLatitude, meridian, normal);
  // Turns h metres into degrees of latitude and, with the cosine for the shorter parallel, of
  // longitude. At the equator 200 metres is about 0.00181 degrees of latitude. The box reaches h
  // to each side of the centre, so it encloses the whole circle.
  const double dLat = h / meridian / kDegToRad;
  const double dLon = h / (normal * std::cos(fLatitude * kDegToRad)) / kDegToRad;
  fNorth = fLatitude + dLat;
  fSouth = fLatitude - dLat;
  fWest = fLongitude - dLon;
  fEast = fLongitude + dLon;

  // Tiles per side, rounded down: a minimum of 10 access points gives 3 per side and 9 tiles. At
  // least one tile is needed, as n divides the box below.
  uint32_t n = static_cast<uint32_t>(std::sqrt(static_cast<double>(std::max(gSettings.minNumAPs, 0))));
  if (n == 0) n = 1;
  const double w = std::fabs(fWest - fEast) / n;
  const double b = std::fabs(fNorth - fSouth) / n;
  // Only a centre or radius that is not a number gets here: no grid to lay.
  if (!(w > 0) || !(b > 0) || !std::isfinite(w) || !std::isfinite(b)) {
    GXLOG_ERROR("FenceCal: bad tile size, width, %lf, height, %lf, fence, %s\n", w, b, fence.label().c_str());
    return false;
  }

  fTiles.resize(static_cast<size_t>(n) * n);
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = 0; j < n; ++j) {
      // Row 0 lies at the north edge and column 0 at the west edge. runSweeps() works out the same
      // index from a position, so the two must change together.
      GridTile& t = fTiles[i * n + j];
      t.north = fNorth - b * i;
      t.south = t.north - b;
      t.west = fWest + w * j;
      t.east = t.west + w;
      t.centerLatitude = (t.north + t.south) / 2;
      t.centerLongitude = (t.west + t.east) / 2;
      t.distanceFromCenter = distanceBetween(t.centerLatitude, t.centerLongitude, fLatitude, fLongitude);
      // The starting allowance falls from the centre outwards and is rounded down. With h 150,
      // three tiles per side and a maxApsPerTileFactor of 4, the centre tile gets 4, a side tile
      // 100 metres out gets 4 * 0.333, so 1, and a corner tile 141 metres out gets 0. Such a
      // corner can take its first access point only after runSweeps() has raised the allowances.
      const double ratio = t.distanceFromCenter / h;
      const double f = ratio >= 1 ? 0 : 1 - ratio;
      t.maxAPs = static_cast<uint32_t>(gSettings.maxApsPerTileFactor * f);
      t.numAPs = 0;
      CALLOG_VERBOSE("FenceCal: tile, y, %d, x, %d, index, %d, distanceFromCenter, %5.5lf, maxApsPerTile, %d, "
                     "ApsFactor, %.5lf\n",
                     static_cast<int>(i), static_cast<int>(j), static_cast<int>(i * n + j), t.distanceFromCenter,
                     static_cast<int>(t.maxAPs), f);
    }
  }

  CALLOG("FenceCal: fetch APs start\n");
  // A list from an earlier call is used again unless it is empty or the caller forces a fetch.
  // Whoever gives this object a different fence has to force it, because nothing here compares the
  // list with the fence.
  if (fExpectedAPs.empty() || forceFetchingExpectedAps) {
    fExpectedAPs = service.getNearbyWifisCoarse(fLatitude, fLongitude, h, gSettings.apsScoreFilter, false, -1.0);
    // Filtered before sorting, so channels outside 1 to 14 reach neither the sweeps nor the
    // channel histogram.
    std::erase_if(fExpectedAPs, [](const GXWifiAPLocation& ap) { return !is24GHz(ap.channel); });
    auto weight = [](const GXWifiAPLocation& ap) {
      return std::max(calculateWeightedScore(static_cast<float>(ap.horizontalAccuracy),
                                             static_cast<float>(ap.rawScore())),
                      0.0f);
    };
    // The sweeps take access points in list order, so the heaviest must come first to get the
    // limited places in a tile. Unusable scores are raised from -1 to 0 and share the end of the
    // list, and equal weights stay in the order the service gave.
    std::stable_sort(fExpectedAPs.begin(), fExpectedAPs.end(),
                     [&](const GXWifiAPLocation& a, const GXWifiAPLocation& x) { return weight(a) > weight(x); });
  }
  CALLOG("FenceCal: fetched, %ld, APs, forceFetchingExpectedAps, %d\n", static_cast<long>(fExpectedAPs.size()),
         forceFetchingExpectedAps);
  if (gSettings.debug && gSettings.debugVerbose) {
    const double t = now();
    for (const GXWifiAPLocation& ap : fExpectedAPs) CALLOG("FenceCal: expectedAp, %s\n", ap.toString(t).c_str());
  }

  runSweeps(n, w, b);

  if (gSettings.debug && gSettings.debugVerbose) {
    for (size_t k = 0; k < fTiles.size(); ++k)
      CALLOG("FenceCal: calTile, %2zu : %3d / %3zu, %.8lf, %.8lf, FF0000FF\n", k, static_cast<int>(fTiles[k].numAPs),
             fExpectedAPs.size(), fTiles[k].centerLatitude, fTiles[k].centerLongitude);
  }
  CALLOG("FenceCal: end calculate fence, %-24s, C, center, %.8lf, %.8lf, radius, %.8lf, isMonitorForExit, %d\n",
         description.c_str(), fLatitude, fLongitude, fence.effectiveDistance, isMonitorForExit);
  return true;
}

// Needs the grid and the sorted fExpectedAPs in place. Each sweep goes through the whole list
// again and fills what room the tiles have, then the allowances go up for the next one. The access
// points of one sweep are appended behind those of the sweeps before it, so the recorded scores
// cover ever longer beginnings of the same list.
void GXWifiFenceCalculator::runSweeps(uint32_t n, double w, double b) {
  const size_t maxChosen = static_cast<size_t>(std::max(gSettings.maxChosenAPs, 0));
  const size_t expected = fExpectedAPs.size();
  // "Used" is by MAC address: each access point maps to the first position
  // holding its address, worked out once before the sweeps so that the
  // sweeps themselves allocate nothing.
  std::vector<uint32_t> firstOfMac(expected);
  {
    std::vector<uint32_t> order(expected);
    std::iota(order.begin(), order.end(), 0u);
    // Stability keeps equal addresses in list order, so the first of each run is the smallest
    // position and the rest copy it. For addresses A, B, A the result is 0, 1, 0, and choosing
    // either A marks both as used.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t c) { return fExpectedAPs[a].mac < fExpectedAPs[c].mac; });
    for (size_t k = 0; k < expected; ++k) {
      const uint32_t at = order[k];
      firstOfMac[at] = (k > 0 && fExpectedAPs[order[k - 1]].mac == fExpectedAPs[at].mac) ? firstOfMac[order[k - 1]] : at;
    }
  }
  std::vector<char> used(expected, 0);
  fChosenAPs.reserve(std::min(maxChosen, expected));
  const size_t tileCount = static_cast<size_t>(n) * n;
  const bool verbose = gSettings.debug && gSettings.debugVerbose;

  for (uint32_t k = 1;; ++k) {
    // Ends when the limit is reached or everything is chosen. With duplicate addresses the second
    // can't happen, and the check for a sweep that chose nothing ends the loop instead.
    if (fChosenAPs.size() >= maxChosen || fChosenAPs.size() >= expected) break;
    const size_t before = fChosenAPs.size();
    for (size_t a = 0; a < expected; ++a) {
      const GXWifiAPLocation& ap = fExpectedAPs[a];
      // Bounded as doubles first: a far (or not a number) coordinate would
      // not fit the index type.
      const double rowAt = std::floor(std::fabs(ap.latitude - fNorth) / b);
      const double columnAt = std::floor(std::fabs(ap.longitude - fWest) / w);
      const bool fits = rowAt < static_cast<double>(tileCount) && columnAt < static_cast<double>(tileCount);
      const size_t row = fits ? static_cast<size_t>(rowAt) : 0;
      const size_t column = fits ? static_cast<size_t>(columnAt) : 0;
      const size_t index = row * n + column;
      if (!fits || index >= tileCount) {
        GXLOG_ERROR("FenceCal: Where did you come from : %s\n", macText(ap).c_str());
        CALLOG("FenceCal: Where did you come from : %s\n", ap.toString(now()).c_str());
        break;
      }
      GridTile& tile = fTiles[index];
      // A full tile only postpones the access point: it stays unused and is tried again in the
      // next sweep, when the tile has more room.
      if (used[firstOfMac[a]] || tile.numAPs >= tile.maxAPs) continue;
      if (verbose)
        CALLOG("FenceCal: ap2Tile, %s, maxApsPerTile, %2d, left, %4d, top, %4d, tile, %4d, mac, %-24s, numAPs %4zu\n",
               ap.toString(now()).c_str(), static_cast<int>(tile.maxAPs), static_cast<int>(column),
               static_cast<int>(row), static_cast<int>(index), macText(ap).c_str(), fChosenAPs.size());
      ++tile.numAPs;
      used[firstOfMac[a]] = 1;
      fChosenAPs.push_back(ap);
      // Leaves the sweep but not the outer loop, so the score for this last, partly finished sweep
      // is still recorded below.
      if (fChosenAPs.size() >= maxChosen) break;
    }
    // An access point outside the grid ends every sweep at the same place:
    // a sweep that chose nothing would be followed by the same forever.
    if (fChosenAPs.size() == before) break;
    // Must follow the check above: it guarantees that each new score covers more access points
    // than the one before it.
    addScore();
    // Sweeps 1 to 9 add one place per tile, sweep 10 adds ten and sweep 11 eleven. A tile that
    // starts at 2 allows 3 in sweep 2, 11 in sweep 10 and 21 in sweep 11, so the scores are finely
    // spaced at first and further apart in long lists.
    const uint32_t growth = k <= 9 ? 1 : k;
    for (GridTile& tile : fTiles) tile.maxAPs += growth;
  }
}

bool GXWifiFenceCalculator::addScore() {
  if (fChosenAPs.empty()) {
    GXLOG("Generic", kGXLogWarning, "fChosenAPs is empty\n");
    return false;
  }
  Score s;
  // Set before calculateScore(), which reads it as the number of access points to count.
  s.numOfAps = fChosenAPs.size();
  calculateScore(s);
  CALLOG("FenceCal: Adding score, fence, %20s, score, %.8lf, min, %.8lf, avg, %.8lf, max, %.8lf, scores, %lu, aps, "
         "%zu\n",
         fFence.label().c_str(), s.score, s.min, s.avg, s.max,
         static_cast<unsigned long>(fChosenAPsScores.size() + 1), static_cast<size_t>(s.numOfAps));
  fChosenAPsScores.push_back(s);
  return true;
}

bool GXWifiFenceCalculator::calculateScore(Score& s) const {
  double minCoverage = 1, maxCoverage = 0, sum = 0;
  for (const GridTile& tile : fTiles) {
    double miss = 1;
    uint64_t counted = 0;
    for (size_t a = 0; a < fChosenAPs.size() && counted < s.numOfAps; ++a) {
      const GXWifiAPLocation& ap = fChosenAPs[a];
      // Distance in units of stdFactorMeters. Above 5 units the table gives 0, so with a value of
      // 50 an access point more than 250 metres from the tile centre adds nothing.
      const double x = distanceBetween(tile.centerLatitude, tile.centerLongitude, ap.latitude, ap.longitude) /
                       gSettings.stdFactorMeters;
      const double p = GXStandardNormalDistribution(x);
      // A negative or NaN x gives -1. Used as it is, it would make 1 - p equal to 2 and double the
      // miss chance, so the access point is left out and not counted.
      if (p < 0) {
        GXLOG_ERROR("bad GXStandardNormalDistribution(%lf) = %lf\n", x, p);
        continue;
      }
      ++counted;
      miss *= 1 - p;
    }
    const double coverage = 1 - miss;
    minCoverage = std::min(minCoverage, coverage);
    maxCoverage = std::max(maxCoverage, coverage);
    sum += coverage;
  }
  const double avg = fTiles.empty() ? 0 : sum / static_cast<double>(fTiles.size());
  // The weakest tile counts as much as the average, so one uncovered corner pulls the score down.
  // Coverages of 0.9 and 0.5 have an average of 0.7 and a minimum of 0.5, which gives 0.6.
  s.score = (minCoverage + avg) / 2;
  s.min = minCoverage;
  s.max = maxCoverage;
  s.avg = avg;
  return true;
}

// The index is set by calculateGroup(), and calculate() puts it back to none. The reference points
// into fChosenAPsScores, so it must not be kept across another calculate() on this object.
const GXWifiFenceCalculator::Score& GXWifiFenceCalculator::getChosenGroupScore() const {
  if (fChosenScoreIndex < 0 || static_cast<size_t>(fChosenScoreIndex) >= fChosenAPsScores.size()) {
    GXLOG_ERROR("dCOLLECT: no chosen score, was calculateGroup called?\n");
    return kEmptyScore;
  }
  return fChosenAPsScores[static_cast<size_t>(fChosenScoreIndex)];
}

// ---- the group step ----

void GXWifiFenceCalculator::sortCalculatorGroup(const GXTypeLocation& location, Group& group) {
  // Without a usable accuracy all distances are -1. They then compare equal, and the stable sort
  // only moves the exit fences to the front.
  for (GXWifiFenceCalculator& c : group) {
    c.fDistanceFromCurrentLocation =
        location.horizontalAccuracy > 0 ? distanceFrom(location, c.fLatitude, c.fLongitude) : -1;
    CALLOG("FenceCal: fDistanceFromCurrentLocation, %.2lf, %s\n", c.fDistanceFromCurrentLocation,
           c.fFence.description().c_str());
  }
  // The order decides who gets served: calculateGroup() walks the group from the front both when
  // it spends the budget and when it fills the maps. Exit fences come first, then the nearer ones.
  std::stable_sort(group.begin(), group.end(), [](const GXWifiFenceCalculator& a, const GXWifiFenceCalculator& b) {
    if (a.fIsMonitorForExit != b.fIsMonitorForExit) return a.fIsMonitorForExit;
    return a.fDistanceFromCurrentLocation < b.fDistanceFromCurrentLocation;
  });
}

// Returns the channels the group may use as a filter, and leaves the histogram sorted by weight.
// It starts from the filters of the calculators and fills up with the channels on which most of
// the expected access points are.
uint32_t GXWifiFenceCalculator::calculateChannelHistogram(const Group& group, ChannelHistogram& histogram) {
  histogram.assign(kMaxChannel + 1, ChannelWeight{});
  // A position equals its channel number only until the sort below. After that the channel must be
  // read from the entry.
  for (uint32_t c = 0; c <= static_cast<uint32_t>(kMaxChannel); ++c) histogram[c].channel = c;
  uint32_t filter = 0;
  int32_t limit = gSettings.defaultMaxChannelSetSize;
  for (const GXWifiFenceCalculator& c : group) {
    // A calculator adds its filter only if its set size is at least the limit reached so far, and
    // then raises the limit to that size. With a default of 3, sizes 3 and 4 in this order both
    // count and the limit ends at 4; in the order 4, 3 the second is passed over.
    if (c.fMaxChannelSetSize >= limit) {
      filter |= c.fChannelFilter;
      limit = c.fMaxChannelSetSize;
    }
  }
  double total = 0;
  for (const GXWifiFenceCalculator& c : group) {
    for (const GXWifiAPLocation& ap : c.fExpectedAPs) {
      const int32_t channel = std::max(ap.channel, 0);
      if (channel > kMaxChannel) continue;
      histogram[static_cast<size_t>(channel)].weight += 1;
      total += 1;
    }
  }
  // Turns counts into shares of all counted access points. Without any, the weights stay 0 and the
  // division is avoided.
  if (total > 0)
    for (ChannelWeight& e : histogram) e.weight = static_cast<float>(e.weight / total);
  // Equal weights stay in ascending channel order, so the filter is the same for the same input.
  std::stable_sort(histogram.begin(), histogram.end(),
                   [](const ChannelWeight& a, const ChannelWeight& b) { return a.weight > b.weight; });
  double totalWeight = 0;
  for (const ChannelWeight& e : histogram) {
    const int32_t channel = static_cast<int32_t>(e.channel);
    if (!is24GHz(channel)) continue;
    // A channel already in the filter passes without using up the limit; a new one is added while
    // fewer than limit bits are set. With limit 3, a filter holding channel 1 and weights 0.5 for
    // channel 6, 0.3 for 11 and 0.2 for 1, channels 6 and 11 are added and the filter becomes
    // 0x842. Channels of weight 0 also fill free places.
    const bool add = channelPasses(filter, channel) || GXCommonCountBits(filter) < limit;
    if (add) {
      filter |= channelBit(channel);
      totalWeight += e.weight;
    }
    CALLOG_DEBUG("FenceCal: isAddChannel, %d, maxChannelSetSize, %d, totalAps, %.0lf, channelHistogram, sorted, "
                 "channel, %2d, weight, %.3lf\n",
                 add, limit, total, channel, static_cast<double>(e.weight));
  }
  GXLOG("Generic", kGXLogStatus, "FenceCal: addedChannels, %d, channelFilter, 0x%08x, totalWeight, %.3lf\n",
        GXCommonCountBits(filter), filter, totalWeight);
  return filter;
}

// The one place where access points enter the maps, so the budget, the filter and the rule that an
// address is in only one of the two maps are kept here. True means that the record was stored,
// which includes replacing an earlier record of the same address.
bool GXWifiFenceCalculator::addAPToOutput(const GXWifiAPLocation& ap, bool isExit, APLocationMap& entry,
                                          APLocationMap& exit, uint32_t budget, uint32_t filter, const char* reason) {
  const std::string key = macText(ap);
  const int32_t c = ap.channel;
  if (!gSettings.blackListedAp.empty() && key == gSettings.blackListedAp) {
    GXLOG("Generic", kGXLogWarning, "FenceCal: ignore black listed AP, %s\n", key.c_str());
    return false;
  }
  if (isExit && ap.isMoving()) {
    CALLOG("FenceCal: avoid adding moving AP as an exit AP, %s\n", ap.toString(now()).c_str());
    return false;
  }
  // Both maps share the budget. Once it is used up, even an address that is already in a map is
  // refused, so it can neither be updated nor moved from entry to exit.
  const size_t count = entry.size() + exit.size();
  const bool inRange = c >= 1 && c <= kMaxChannel;
  const bool passes = inRange && channelPasses(filter, c);
  bool added = false;
  if (count >= budget || !passes) {
    CALLOG("FenceCal: reason, %s, no budget / channel for, currentCount, %zu, apsBudget, %u, channelFilter, 0x%08x, "
           "isAddChannel, %d, isBlacklisted, %d, apLocation, %s\n",
           reason, count, budget, filter, passes, 0, ap.toString(now()).c_str());
  } else {
    if (!is24GHz(c)) CALLOG("FenceCal: adding non-2GHz, reason: %s, %s\n", reason, ap.toString(now()).c_str());
    if (isExit) {
      // Exit wins over entry: an address offered for exit leaves the entry map, and one that is
      // already in the exit map is not taken for entry below.
      exit.insert_or_assign(key, ap);
      entry.erase(key);
      added = true;
    } else if (exit.find(key) == exit.end()) {
      entry.insert_or_assign(key, ap);
      added = true;
    }
  }
  CALLOG_DEBUG("FenceCal: Adding AP, reason, %s, channelFilter, 0x%08x, isExit, %d, currentCount, %zu, apsBudget, %u "
               ", mac, %s, hAcc, %.2lf, channel, %d, location, %12.8lf, %12.8lf, added, %d\n",
               reason, filter, isExit, count, budget, key.c_str(), ap.horizontalAccuracy, c, ap.latitude, ap.longitude,
               added);
  return added;
}

// Needs calculators that have been through calculate(), in the order in which they are to be
// served. What the maps already hold counts against the budget. The access point in use and those
// in sight are offered first, then a score is picked for each fence, then the access points behind
// these scores are offered, and what budget remains is used for topping up.
bool GXWifiFenceCalculator::calculateGroup(GXWifiAccessPointLocationService& service, Group& group, uint32_t budget,
                                           const std::vector<GXWifiService_Type::AccessPoint>& seen,
                                           const std::optional<GXWifiService_Type::AccessPoint>& associated,
                                           APLocationMap& entry, APLocationMap& exit, const GXTypeLocation& location,
                                           double minScore) {
  CALLOG_DEBUG("FenceCal: calculateGroup, start, group size, %zu, apsBudget, %u, currentlySeen, %zu, minScoreThresh, "
               "%.4lf\n",
               group.size(), budget, seen.size(), minScore);
  CALLOG_DEBUG("FenceCal: calculateGroupLocation, %s\n", GXTypeLocationDescription(location).c_str());
  const double t = now();

  ChannelHistogram histogram;
  uint32_t filter = calculateChannelHistogram(group, histogram);
  GXLOG("Generic", kGXLogStatus, "FenceCal: channelFilter, 0x%08X,countNumOfSetBits,%d\n", filter,
        GXCommonCountBits(filter));

  uint32_t exits = 0;
  for (GXWifiFenceCalculator& c : group) {
    // Forgets the choice of an earlier call. With an index of -1 and a step of 1, the first
    // candidate is score 0.
    c.fChosenScoreIndex = -1;
    c.fNextStep = 1;
    if (c.fIsMonitorForExit) ++exits;
  }

  // Comes first, so the access point in use gets its place before the budget is spent on others.
  // Its channel joins the filter for all later offers, while its own offer uses a filter with all
  // bits set, so any channel from 1 to kMaxChannel passes.
  if (associated) {
    const GXWifiAccessPointLocationMap found = service.findLocationsOfAccessPoints({*associated}, location, at(t));
    const GXWifiAPLocation record = recordOf(*associated, found);
    if (is24GHz(record.channel)) filter |= channelBit(record.channel);
    if (exits > 0) addAPToOutput(record, true, entry, exit, budget, 0xFFFFFFFFu, "associated");
  }

  if (!seen.empty()) {
    const GXWifiAccessPointLocationMap found = service.findLocationsOfAccessPoints(seen, location, at(t));
    std::vector<GXWifiAPLocation> collected;
    collected.reserve(seen.size());
    for (const GXWifiService_Type::AccessPoint& ap : seen)
      if (is24GHz(ap.channel)) collected.push_back(recordOf(ap, found));
    // Known counts the records that are valid, and reached those of them with a reach of at most
    // 400. Both must be complete before the first decision below, hence the separate loop.
    int32_t known = 0;
    uint32_t reached = 0;
    for (const GXWifiAPLocation& r : collected) {
      if (!r.isValid()) continue;
      ++known;
      if (r.reach <= 400) ++reached;
    }
    const bool blacklistFix = location.horizontalAccuracy >= 0 && location.horizontalAccuracy <= 100;
    for (size_t k = 0; k < collected.size(); ++k) {
      const GXWifiAPLocation& r = collected[k];
      const bool valid = r.isValid();
      // Below four known records, everything in sight is offered, even without a stored location.
      // From four on, only known ones are, and once four or more are within reach, only those.
      // With 6 seen and 5 known, 4 within reach means 4 are offered, 3 within reach means all 5;
      // with 3 known, all 6 are.
      const bool useByLocation = valid && (reached <= 3 || r.reach <= 400);
      const bool offered = exits > 0 && (known < 4 || useByLocation);
      // For the log line only; the offer goes by the value above.
      const bool logUse = exits > 0 ? offered : (reached > 3 ? r.reach <= 400 : valid);
      // Widens the filter for an access point that is about to be offered, up to three channels
      // above the default set size: with a default of 3, a filter of 5 channels can still take a
      // sixth, but not a seventh. The wider filter also applies to the fences' own access points
      // later.
      if (offered && known >= 4 && is24GHz(r.channel) && !channelPasses(filter, r.channel) &&
          GXCommonCountBits(filter) <= gSettings.defaultMaxChannelSetSize + 2)
        filter |= channelBit(r.channel);
      CALLOG("FenceCal: CurrentlySeen, %2d, %2lu, known, %2d, reached, %2u, %2d, isUseAP, %d, channels, %d, %s\n",
             static_cast<int>(k + 1), static_cast<unsigned long>(collected.size()), known, reached, 4, logUse,
             GXCommonCountBits(filter), r.toString(t).c_str());
      if (offered) addAPToOutput(r, true, entry, exit, budget, filter, "CurrentlySeen");

      // A stored position can be doubted only if there is one and the device's own position is
      // known to within 100 metres.
      if (!blacklistFix || !valid) continue;
      const GXWifiFenceCalculator* expecting = nullptr;
      // Takes the first fence in group order that expects this address, even if others expect it
      // too.
      for (const GXWifiFenceCalculator& c : group) {
        if (std::any_of(c.fExpectedAPs.begin(), c.fExpectedAPs.end(),
                        [&](const GXWifiAPLocation& e) { return e.mac == r.mac; })) {
          expecting = &c;
          break;
        }
      }
      const double toAp = distanceFrom(location, r.latitude, r.longitude);
      // The access point belongs near this exit fence and yet is in sight while the device is 300
      // metres or more beyond the edge. With a radius of 100 that starts at 400 metres from the
      // centre.
      const bool byFence = expecting != nullptr && expecting->fIsMonitorForExit &&
                           distanceFrom(location, expecting->fLatitude, expecting->fLongitude) -
                                   expecting->fFence.effectiveDistance >=
                               300;
      // Two more grounds hold without a fence: a stored accuracy of 450 or worse, or a stored
      // position at least 450 metres away after its accuracy is taken off. A distance of 500 with
      // an accuracy of 50 just meets it.
      const bool contradicted = byFence || r.horizontalAccuracy >= 450 || toAp - r.horizontalAccuracy >= 450;
      if (!contradicted) continue;
      CALLOG("FenceCal: before Blacklist, apLocation, %s\n", r.toString(t).c_str());
      service.blacklistAPByScore(r.mac);
      // What is looked up and measured from here on goes only to the log, to show the record as it
      // stands after the blacklisting.
      GXWifiService_Type::AccessPoint again;
      again.mac = r.mac.toCompactString();
      again.channel = r.channel;
      const GXWifiAccessPointLocationMap after = service.findLocationsOfAccessPoints({again}, location, at(t));
      const double toReference = expecting != nullptr
                                     ? distanceFrom(location, expecting->fLatitude, expecting->fLongitude)
                                     : distanceFrom(location, location.coordinate.latitude, location.coordinate.longitude);
      CALLOG("FenceCal: Blacklist, distanceToExpectedApLocation, %.1lf, distanceToFenceCenter, %.1lf\n", toAp,
             toReference);
      CALLOG("FenceCal: after Blacklist, apLocation, %s\n",
             after.empty() ? r.toString(t).c_str() : after.begin()->second.toString(t).c_str());
      if (expecting != nullptr)
        CALLOG("FenceCal: Blacklist, fence, %s, result.fChosenAPs, %lu, isExit, %d\n",
               expecting->fFence.description().c_str(), static_cast<unsigned long>(expecting->fChosenAPs.size()),
               expecting->fIsMonitorForExit);
    }
  }

  // Passes: each raises a fence's chosen score while the totals of the
  // previous pass and of this one stay under the budget. Every change raises
  // an index or a step bounded by the number of scores, so the passes end.
  const bool verbose = gSettings.debug && gSettings.debugVerbose;
  // The total of the pass before, so a fence late in the group that already spends much also holds
  // back the fences ahead of it in the next pass.
  int64_t previousTotal = 0;
  for (int pass = 0;; ++pass) {
    bool changed = false;
    int64_t total = 0;
    for (GXWifiFenceCalculator& c : group) {
      // Decided once per fence and before its tries, so a single upgrade can carry the total past
      // the budget. The total also counts an access point twice if two fences chose it. It only
      // steers the choice; addAPToOutput() keeps the real limit.
      const bool allowed = previousTotal < budget && total < budget;
      const int32_t n = static_cast<int32_t>(c.fChosenAPsScores.size());
      // A fence of weight 2 can move up twice before the next fence has its turn.
      for (uint32_t step = 0; step < c.fGroupWeight; ++step) {
        const int32_t i = c.fChosenScoreIndex;
        const int32_t k = c.fNextStep;
        // No score yet counts as 0, and -1 marks a candidate beyond the last score, which the
        // check below rejects.
        const double current = i < 0 ? 0 : c.fChosenAPsScores[static_cast<size_t>(i)].score;
        const double next = i + k >= n ? -1 : c.fChosenAPsScores[static_cast<size_t>(i + k)].score;
        if (verbose)
          CALLOG("FenceCal: fence, %s, group pass, %3d, currentWeight, %3d, %3d, score, %+.4lf, newScore, %+.4lf, "
                 "minScoreThresh, %+.4lf, totalChosenAps, %d, apsBudget, %d\n",
                 c.fFence.label().c_str(), pass, static_cast<int>(step), static_cast<int>(c.fGroupWeight), current,
                 next, minScore, static_cast<int>(total), static_cast<int>(budget));
        if (!(allowed && current < minScore && i + k < n)) continue;
        // An upgrade has to change the score noticeably; otherwise the candidate moves one further
        // and the current score stays. With a threshold of 0.05 and scores 0.40, 0.42 and 0.50,
        // score 1 differs from score 0 by only 0.02, so the step becomes 2, and the next try goes
        // straight to score 2.
        if (std::fabs(next - current) > gSettings.significantScoreUpdateThresh) {
          const size_t fromAps = i < 0 ? 0 : static_cast<size_t>(c.fChosenAPsScores[static_cast<size_t>(i)].numOfAps);
          c.fChosenScoreIndex = i + k;
          c.fNextStep = 1;
          changed = true;
          CALLOG_DEBUG("FenceCal: fence, %s, group pass, %3d, currentWeight, %3d, %3d, upgrading score from, %.4lf, "
                       "to, %.4lf, from, %4zu, to, %4zu, APs, index, %2d, totalChosenAps, %d, apsBudget, %d\n",
                       c.fFence.label().c_str(), pass, static_cast<int>(step), static_cast<int>(c.fGroupWeight),
                       current, next, fromAps,
                       static_cast<size_t>(c.fChosenAPsScores[static_cast<size_t>(i + k)].numOfAps), i + k,
                       static_cast<int>(total), static_cast<int>(budget));
        } else if (k < n) {
          c.fNextStep = k + 1;
          // Counts as a change although no score was raised, because the larger step needs another
          // try and the loop would otherwise stop here.
          changed = true;
          CALLOG_DEBUG("FenceCal: fence, %s, score too close, currentScore, %lf, newScore, %lf, "
                       "significantUpdateThresh, %lf, updating next step to, %d\n",
                       c.fFence.label().c_str(), current, next, gSettings.significantScoreUpdateThresh, k + 1);
        }
      }
      if (c.fChosenScoreIndex >= 0)
        total += static_cast<int64_t>(c.fChosenAPsScores[static_cast<size_t>(c.fChosenScoreIndex)].numOfAps);
    }
    previousTotal = total;
    CALLOG_DEBUG("FenceCal: passNum, %d, commitedAPs, %d, totalChosenAps, %d, numOfAps, %zu\n", pass,
                 static_cast<int>(entry.size() + exit.size()), static_cast<int>(total), group.size());
    if (!changed) break;
  }

  for (const GXWifiFenceCalculator& c : group) {
    if (c.fChosenScoreIndex < 0) {
      CALLOG("FenceCal: group result, %30s, can't be monitored\n", c.fFence.label().c_str());
      continue;
    }
    const Score& s = c.fChosenAPsScores[static_cast<size_t>(c.fChosenScoreIndex)];
    CALLOG("FenceCal: group result, %30s, totalChosenAps, %4d, apsBudget, %4d, index, %4zu , %4zu, aps, %4zu, %4zu, "
           "score, %.2lf, index, %4d, dbgCounter, %4d\n",
           c.fFence.label().c_str(), static_cast<int>(previousTotal), static_cast<int>(budget),
           static_cast<size_t>(c.fChosenScoreIndex), c.fChosenAPsScores.size(), static_cast<size_t>(s.numOfAps),
           c.fChosenAPs.size(), s.score, c.fChosenScoreIndex, 0);
  }

  // Offers a range of the fence's chosen list, with the end cut to the length of the list. It uses
  // the filter as widened by the access points in sight, so it must not run before that part.
  auto offer = [&](const GXWifiFenceCalculator& c, size_t from, size_t to) {
    const std::string label = c.fFence.name;
    for (size_t a = from; a < to && a < c.fChosenAPs.size(); ++a)
      addAPToOutput(c.fChosenAPs[a], c.fIsMonitorForExit, entry, exit, budget, filter, label.c_str());
  };
  // If the budget runs out on the way, the fences at the end of the group go short.
  for (const GXWifiFenceCalculator& c : group) {
    if (c.fChosenScoreIndex < 0) {
      GXLOG("Generic", kGXLogWarning, "FenceCal: no score for, %s, fChosenAps, %4zu\n", c.fFence.label().c_str(),
            c.fChosenAPs.size());
      continue;
    }
    const Score& s = c.fChosenAPsScores[static_cast<size_t>(c.fChosenScoreIndex)];
    CALLOG_VERBOSE("FenceCal: chosenScore, %-16s, fChosenScoreIndex, %4d, numOfAps, %4zu, %4zu, score, %.2lf\n",
                   c.fFence.label().c_str(), c.fChosenScoreIndex, static_cast<size_t>(s.numOfAps), c.fChosenAPs.size(),
                   s.score);
    offer(c, 0, static_cast<size_t>(s.numOfAps));
  }

  // Spends what is left by moving each fence that has a score up by one per round, without regard
  // to the minimum score or the threshold. Each round raises at least one index or ends the loop,
  // so it stops even if the offers are refused and the maps do not grow.
  while (entry.size() + exit.size() < budget) {
    CALLOG("FenceCal: topping, %zu, apsBudget, %u\n", entry.size() + exit.size(), budget);
    bool raised = false;
    for (GXWifiFenceCalculator& c : group) {
      const int32_t n = static_cast<int32_t>(c.fChosenAPsScores.size());
      if (!(c.fChosenScoreIndex >= 0 && c.fChosenScoreIndex < n - 1)) continue;
      // Read before the index goes up, so only the added access points are offered. Moving from a
      // score of 4 access points to one of 7 offers positions 4, 5 and 6.
      const size_t from = static_cast<size_t>(c.fChosenAPsScores[static_cast<size_t>(c.fChosenScoreIndex)].numOfAps);
      ++c.fChosenScoreIndex;
      const size_t to = static_cast<size_t>(c.fChosenAPsScores[static_cast<size_t>(c.fChosenScoreIndex)].numOfAps);
      raised = true;
      CALLOG("FenceCal: Topping, %s, fChosenScoreIndex, %d, total, %zu\n", c.fFence.label().c_str(),
             c.fChosenScoreIndex, entry.size() + exit.size());
      CALLOG("FenceCal: topping, from APs, %zu, to APs, %zu\n", from, to);
      offer(c, from, to);
    }
    CALLOG("FenceCal: finised topping, %zu, apsBudget, %u\n", entry.size() + exit.size(), budget);
    if (!raised) break;
  }

  bool all = true, allExits = true, combined = true, combinedGroup = true, combinedExit = true;
  for (const GXWifiFenceCalculator& c : group) {
    const bool canBeMonitored =
        !c.fChosenAPs.empty() && !c.fChosenAPsScores.empty() && c.fChosenAPsScores.front().numOfAps != 0;
    // An exit fence only needs a first score that covers something. An entry fence also needs a
    // chosen index above 0 after topping.
    const bool inGroup = canBeMonitored && (c.fIsMonitorForExit || c.fChosenScoreIndex > 0);
    const bool combinedCan = !c.fChosenAPs.empty() && !c.fChosenAPsScores.empty() &&
                             c.fChosenAPsScores.front().numOfAps >=
                                 static_cast<uint64_t>(std::max(gSettings.minApsPerFence, 0));
    CALLOG_DEBUG("FenceCal: fence, %s, isExit, %d, fChosenScoreIndex, %d, fChosenAPs, %zu, fChosenAPsScores, %zu, "
                 "canBeMonitored, %d, canBeMonitoredInGroup, %d, numOfExitFences, %u\n",
                 c.fFence.label().c_str(), c.fIsMonitorForExit, c.fChosenScoreIndex, c.fChosenAPs.size(),
                 c.fChosenAPsScores.size(), canBeMonitored, inGroup, exits);
    all = all && inGroup;
    if (c.fIsMonitorForExit) allExits = allExits && inGroup;
    combined = combined && combinedCan;
    combinedGroup = combinedGroup && inGroup;
    if (c.fIsMonitorForExit) combinedExit = combinedExit && inGroup;
  }
  // An empty group is fine. If there are exit fences, it is enough that all of them can be
  // monitored, and entry fences may fail; without exit fences, each entry fence has to pass. The
  // combined values are only logged.
  const bool ok = group.empty() || all || (exits > 0 && allExits);
  CALLOG_DEBUG("FenceCal: calculateGroup, end, return val, isOK, %d, numOfFences, %zu, numOfExitFences, %d, "
               "combinedCanMonitor, %d, combinedCanMonitorGroup, %d, combinedCanMonitorExitGroup, %d\n",
               ok, group.size(), static_cast<int>(exits), combined, combinedGroup, combinedExit);
  if (gSettings.debug) {
    size_t k = 0;
    for (const auto& [key, ap] : entry)
      CALLOG("Return entry AP, index, %2zu, %2zu, %s\n", k++, entry.size(), ap.toString(t).c_str());
    k = 0;
    for (const auto& [key, ap] : exit)
      CALLOG("Return exit AP, index, %2zu, %2zu, %s\n", k++, exit.size(), ap.toString(t).c_str());
  }
  return ok;
}

// Runs the whole path for one fence, with a forced fetch and without a device position or access
// points in sight, so the result depends only on the fence, the service's data and the settings.
bool GXWifiFenceCalculator::calculateSingleFence(GXWifiAccessPointLocationService& service, double latitude,
                                                 double longitude, double radius, bool isExit, APLocationMap& entry,
                                                 APLocationMap& exit) {
  // The budget is read from the settings before the first calculator is constructed, so they have
  // to be loaded here.
  initStaticGlobals();
  const uint32_t budget = static_cast<uint32_t>(std::max(gSettings.maxChosenAPs, 0));
  const Fence fence("GXWifiFenceCalculator", "fence", latitude, longitude, radius, 10);
  Group group;
  group.emplace_back(0, -1);
  if (!group.back().calculate(service, fence, isExit, true)) {
    GXLOG_ERROR("can't calculate fence: %s\n", fence.label().c_str());
    group.pop_back();
  }
  for (const GXWifiFenceCalculator& c : group)
    for (size_t k = 0; k < c.fChosenAPsScores.size(); ++k)
      CALLOG_DEBUG("FenceCal: calculator, %-16s, %2zu, %2zu, numOfAps, %4zu, score %.2lf\n", c.fFence.label().c_str(),
                   k, c.fChosenAPsScores.size(), static_cast<size_t>(c.fChosenAPsScores[k].numOfAps),
                   c.fChosenAPsScores[k].score);
  if (group.empty()) return true;
  GXTypeLocation nowhere;
  nowhere.horizontalAccuracy = -1;
  // The calculator that the call is made on only serves to make it, as calculateGroup() reads its
  // state from the group. The fence stops being upgraded in the passes once its score reaches
  // 0.97.
  const bool ok = GXWifiFenceCalculator(0, -1).calculateGroup(service, group, budget, {}, std::nullopt, entry, exit,
                                                              nowhere, 0.97);
  CALLOG("FenceCal: chosen group score: %zu\n", static_cast<size_t>(group.front().getChosenGroupScore().numOfAps));
  return ok;
}

// ---- combined fence lists ----

bool GXWifiFenceCalculator::addFenceToCombinedList(CombinedFencesList& list, const Fence& fence, bool isExit) {
  GXFENCECAL_PRIVATE(kGXLogStatus, "FenceCal: combining fence, %s\n", fence.description().c_str());
  const bool fine = GXFenceMonitorLogic::isFine(fence);
  const bool large = GXFenceMonitorLogic::isLarge(fence);
  CombinedFence* chosen = nullptr;
  for (CombinedFence& c : list) {
    const double d = c.distanceTo(fence.latitude, fence.longitude);
    const bool cFine = GXFenceMonitorLogic::isFine(c);
    const bool cLarge = GXFenceMonitorLogic::isLarge(c);
    if (d <= kCombineDistance) {
      if (fine && cFine) {
        GXLOG("Generic", kGXLogStatus, "FenceCal: combine fine fence, distance, %.1lf, %s\n", d,
              fence.label().c_str());
        chosen = &c;
        break;
      }
      if (large && cLarge) {
        GXLOG("Generic", kGXLogStatus, "FenceCal: combine large fences, distance, %.1lf, %s\n", d,
              fence.label().c_str());
        chosen = &c;
        break;
      }
      // Reached when the fences are not both fine and not both large. Only here do the reference
      // frames have to match.
      if (large == cLarge && fine == cFine && fence.referenceFrame == c.referenceFrame) {
        GXLOG("Generic", kGXLogStatus, "FenceCal: combine non-fine non-large fence, distance, %.1lf, %s\n", d,
              fence.label().c_str());
        chosen = &c;
        break;
      }
    }
    GXLOG("Generic", kGXLogStatus, "FenceCal: do not combine combine fence, distance, %.1lf\n", d);
  }
  if (chosen == nullptr) {
    GXFENCECAL_PRIVATE(kGXLogStatus, "FenceCal: creating a new combined fence for, %s\n",
                       fence.description().c_str());
    // The pointer into the list stays good because nothing else is inserted before the function
    // returns.
    chosen = &list.emplace_back();
  }
  chosen->addFence(fence);
  // One exit member is enough to make the combined fence an exit fence, and adding an entry fence
  // later does not undo it.
  chosen->isExit = chosen->isExit || isExit;
  GXFENCECAL_PRIVATE(kGXLogStatus, "FenceCal: adding to, %s, isExit, %d\n", chosen->description().c_str(),
                     chosen->isExit ? 1 : 0);
  return true;
}

bool GXWifiFenceCalculator::removeFenceFromCombinedList(CombinedFencesList& list, const std::string& bundleId,
                                                        const std::string& name) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!it->removeFence(bundleId, name, "")) continue;
    GXLOG("Generic", kGXLogStatus, "Fence: remove %s/%s from %s, remaining fences, %lu\n",
          GXLogBounded(bundleId).c_str(), GXLogBounded(name).c_str(), GXLogBounded(it->name).c_str(),
          static_cast<unsigned long>(it->fences.size()));
    // An emptied combined fence must go, as finalizing divides by the number of members. Erasing
    // invalidates the iterator, so the function returns right after it, and the log line before it
    // already counts one fewer.
    if (it->fences.empty()) {
      GXLOG("Generic", kGXLogStatus, "Fence: kill combinedFence, %s, remaining fences, %lu\n",
            GXLogBounded(it->name).c_str(), static_cast<unsigned long>(list.size() - 1));
      list.erase(it);
    }
    return true;
  }
  return false;
}

// Run this after the last member is added and before the centres are used. It starts from the sums
// each time, so running it again without changes gives the same result.
bool GXWifiFenceCalculator::finalizeCombinedFencesList(CombinedFencesList& list) {
  for (CombinedFence& c : list) {
    const size_t members = c.fences.size();
    if (members == 0) {
      GXLOG_ERROR("FenceCal: No fences\n");
      return true;
    }
    c.latitude = c.latitudeSum / static_cast<double>(members);
    c.longitude = c.longitudeSum / static_cast<double>(members);
    // Brings a mean beyond the 180 degree meridian back into the usual range: 180.2 becomes
    // -179.8.
    if (c.longitude > 180) c.longitude -= 360;
    c.distance = c.radius;
    // This is the radius that calculate() reads.
    c.effectiveDistance = c.radius;
    GXFENCECAL_PRIVATE(kGXLogStatus, "FenceCal: finalizedCombinedFence, %s\n", c.description().c_str());
  }
  return true;
}

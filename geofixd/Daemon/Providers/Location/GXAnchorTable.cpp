/*
 * Estimates a position from the signal strengths of up to ten anchors by random search.
 * GXAnchorTableUpdate ages and fills one process-wide table; GXAnchorTableEstimate then scatters
 * candidates around the previous estimate or the strongest anchor, scores each by how well its
 * distances fit the strengths, and keeps the best. That result and its spread go back into the
 * table and steer the next search, so the order of calls matters. Nothing here takes a lock, so
 * callers must not overlap.
 */
#include "geofixd/Daemon/Providers/Location/GXAnchorTable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

constexpr int32_t kMaxAnchors = 10;
constexpr int64_t kAnchorLifetime = 10;  // seconds
constexpr int64_t kPriorGap = 10;        // seconds
constexpr int kCandidates = 1000;
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kDegreesPerRadian = 57.29578f;
// A sphere of 6378135 m, and its reciprocal.
constexpr float kEarthRadius = 6378135.f;
constexpr float kInverseEarthRadius = 1.5678565e-7f;
constexpr float kInitialSigma = 1000.f;
constexpr float kNoEstimateAccuracy = 5000.f;
// Equal for all candidates of one search, so it never changes which one wins; it only lifts the
// likelihood that is held against kSigmaThreshold.
constexpr float kScorePerAnchor = 10.23f;
constexpr float kNoDistanceLogDistance = -127.f;
// Above this likelihood the spread shrinks as 2500 * e^(-0.3 L); the two
// rules agree at the threshold.
constexpr float kSigmaThreshold = 3.0543025f;
constexpr float kSigmaScale = 2500.f;
constexpr float kSigmaDecay = -0.3f;

constexpr int32_t kWeakestStrength = -127;
constexpr int32_t kStrongestStrength = -64;

// The natural logarithm of the distance to an anchor is normal with mean mu
// and variance 1 / (2 w), per signal strength from -127 to -64 dBm.
constexpr float kMu[] = {
    6.79916334f, 6.79916334f, 6.79916334f, 6.79916334f, 6.79916334f, 6.79916286f, 6.79916286f, 6.79916286f,
    6.79916286f, 6.79916239f, 6.79916239f, 6.79916191f, 6.79916143f, 6.79916096f, 6.79916048f, 6.79915953f,
    6.79915857f, 6.79915714f, 6.79915571f, 6.7991538f,  6.79915142f, 6.79914808f, 6.79914427f, 6.79913902f,
    6.79913282f, 6.79912519f, 6.79911518f, 6.79910278f, 6.79908705f, 6.79906702f, 6.79904222f, 6.79901075f,
    6.79897118f, 6.79892111f, 6.79885864f, 6.79877949f, 6.79868031f, 6.7985549f,  6.79839754f, 6.79819918f,
    6.79794979f, 6.79763508f, 6.79723978f, 6.79674149f, 6.79611444f, 6.7953248f,  6.79433107f, 6.79307985f,
    6.79150438f, 6.78952122f, 6.7870245f,  6.78388166f, 6.77992487f, 6.77494335f, 6.76867247f, 6.76077747f,
    6.75083828f, 6.7383256f,  6.72257328f, 6.7027421f,  6.67777586f, 6.64634562f, 6.60677719f, 6.55696344f,
};
constexpr float kW[] = {
    0.203906879f, 0.203906879f, 0.203906879f, 0.203906879f, 0.203906879f, 0.203906879f, 0.203906879f, 0.203906879f,
    0.203906879f, 0.203906864f, 0.203906864f, 0.203906864f, 0.203906849f, 0.203906834f, 0.203906834f, 0.203906804f,
    0.203906789f, 0.20390676f,  0.20390673f,  0.2039067f,   0.20390664f,  0.203906581f, 0.203906506f, 0.203906402f,
    0.203906283f, 0.203906119f, 0.203905925f, 0.203905672f, 0.203905359f, 0.203904971f, 0.20390448f,  0.203903854f,
    0.203903064f, 0.203902081f, 0.203900829f, 0.203899264f, 0.203897282f, 0.203894794f, 0.203891665f, 0.203887731f,
    0.203882769f, 0.203876525f, 0.203868672f, 0.203858778f, 0.203846321f, 0.203830644f, 0.2038109f,   0.20378606f,
    0.203754798f, 0.203715444f, 0.203665912f, 0.203603595f, 0.203525171f, 0.20342651f,  0.203302398f, 0.203146324f,
    0.20295009f,  0.202703446f, 0.202393577f, 0.202004492f, 0.201516241f, 0.200904101f, 0.200137421f, 0.199178442f,
};
// distanceModel clamps to these 64 rows, so both tables must have exactly one entry per dBm.
static_assert(std::size(kMu) == kStrongestStrength - kWeakestStrength + 1);
static_assert(std::size(kW) == std::size(kMu));

struct DistanceModel {
  float mu;
  float w;
  float c;  // 1/2 ln(pi / w): the negative log density's constant
};

// Strengths outside the table use its end rows: -140 reads the row of -127, and -50 that of -64.
DistanceModel distanceModel(int32_t strength) {
  const int32_t row = std::clamp(strength, kWeakestStrength, kStrongestStrength) - kWeakestStrength;
  const float w = kW[row];
  return {kMu[row], w, 0.5f * std::log(std::numbers::pi_v<float> / w)};
}

// Only the first count entries are valid. The last position and sigma describe the previous
// estimate, and the fixed seed makes a run of identical calls repeatable.
struct AnchorTable {
  int32_t count = 0;
  GXAnchorEntry anchors[kMaxAnchors];
  float lastLatitude = 0;
  float lastLongitude = 0;
  float sigma = kInitialSigma;
  std::mt19937 random{20240527u};
};

AnchorTable& table() {
  static AnchorTable t;
  return t;
}

// Closes the gap by shifting, which keeps the order of the rest; index must be below count.
void removeAnchor(AnchorTable& t, int32_t index) {
  std::copy(t.anchors + index + 1, t.anchors + t.count, t.anchors + index);
  --t.count;
}

// A longitude or a difference of two brought into [-180, 180]: anchors on
// both sides of the 180th meridian are neighbours, not a globe apart.
float wrapLongitude(float degrees) {
  // One turn is enough, since two longitudes within [-180, 180] differ by at most 360. From -179.9
  // to 179.9 the raw difference is 359.8, which becomes -0.2.
  if (degrees > 180.f) return degrees - 360.f;
  if (degrees < -180.f) return degrees + 360.f;
  return degrees;
}

// A uniform value in (-1, 1] from the low 24 bits of one draw.
float uniformFromDraw(std::mt19937& random) {
  // 24 bits fit a float exactly: 0 gives 1, and 0xFFFFFF gives -1 + 2^-23, so -1 itself is never
  // reached.
  const uint32_t bits = random() & 0xFFFFFFu;
  return 1.f - static_cast<float>(bits) * 0x1p-23f;
}

}  // namespace

void GXAnchorTableUpdate(const GXAnchorMeasurement* measurements, int32_t count, int64_t now) {
  AnchorTable& t = table();
  for (int32_t i = 0; i < t.count;) {
    // An anchor exactly 10 s old stays. After a removal i must not advance, because the next entry
    // has moved into its place.
    if (now - t.anchors[i].time > kAnchorLifetime) {
      removeAnchor(t, i);
    } else {
      ++i;
    }
  }
  for (int32_t m = 0; m < count; ++m) {
    // Narrowed before the comparison below, as the stored coordinates are floats too.
    const float latitude = static_cast<float>(measurements[m].latitude);
    const float longitude = static_cast<float>(measurements[m].longitude);
    const int32_t strength = measurements[m].signalStrength;
    GXAnchorEntry* same = nullptr;
    for (int32_t i = 0; i < t.count; ++i) {
      // The position is the anchor's identity, compared bit by bit; the smallest change in a
      // coordinate makes another anchor.
      if (std::bit_cast<uint32_t>(t.anchors[i].latitude) == std::bit_cast<uint32_t>(latitude) &&
          std::bit_cast<uint32_t>(t.anchors[i].longitude) == std::bit_cast<uint32_t>(longitude)) {
        same = &t.anchors[i];
        break;
      }
    }
    if (same != nullptr) {
      // An equal or weaker repeat refreshes neither strength nor time. The entry therefore ages
      // from the sighting that last raised it, and once it has expired the next measurement enters
      // with its current strength.
      if (strength > same->signalStrength) {
        same->signalStrength = strength;
        same->time = now;
      }
    } else if (t.count < kMaxAnchors) {
      t.anchors[t.count++] = GXAnchorEntry{latitude, longitude, strength, now};
    } else {
      // The weakest anchor that is no stronger than the measurement; the
      // last of equals.
      int32_t weakest = -1;
      // Starting from the new strength means that a measurement weaker than the whole table finds
      // no slot and is dropped. With -80 against -70, -95 and -95, the second -95 is replaced.
      int32_t weakestStrength = strength;
      for (int32_t i = 0; i < t.count; ++i) {
        if (t.anchors[i].signalStrength <= weakestStrength) {
          weakest = i;
          weakestStrength = t.anchors[i].signalStrength;
        }
      }
      if (weakest >= 0) t.anchors[weakest] = GXAnchorEntry{latitude, longitude, strength, now};
    }
  }
}

// With an empty table it answers the last position, 5000 m and -1, and changes no state; otherwise
// it returns 0.
int32_t GXAnchorTableEstimate(double& latitude, double& longitude, double& accuracy, int64_t gap) {
  AnchorTable& t = table();
  if (t.count == 0) {
    latitude = t.lastLatitude;
    longitude = t.lastLongitude;
    accuracy = kNoEstimateAccuracy;
    return -1;
  }

  // The strongest anchor, the first of equals, becomes the origin of a flat east/north plane in
  // metres.
  int32_t reference = 0;
  for (int32_t i = 1; i < t.count; ++i) {
    if (t.anchors[i].signalStrength > t.anchors[reference].signalStrength) reference = i;
  }
  const float refLatitude = t.anchors[reference].latitude;
  const float refLongitude = t.anchors[reference].longitude;
  const float cosRefLatitude = std::cos(refLatitude * kRadiansPerDegree);
  auto east = [&](float lon) {
    return cosRefLatitude * wrapLongitude(lon - refLongitude) * kRadiansPerDegree * kEarthRadius;
  };
  auto north = [&](float lat) { return (lat - refLatitude) * kRadiansPerDegree * kEarthRadius; };

  float anchorEast[kMaxAnchors], anchorNorth[kMaxAnchors];
  DistanceModel models[kMaxAnchors];
  for (int32_t i = 0; i < t.count; ++i) {
    anchorEast[i] = east(t.anchors[i].longitude);
    anchorNorth[i] = north(t.anchors[i].latitude);
    models[i] = distanceModel(t.anchors[i].signalStrength);
  }

  float meanEast = 0, meanNorth = 0;
  // After a long gap the old estimate no longer counts: the search centres on the reference
  // anchor, at (0, 0), with the initial spread. A single anchor gives a distance but no direction,
  // so its own position is the answer.
  if (gap > kPriorGap) {
    if (t.count == 1) {
      latitude = t.anchors[0].latitude;
      longitude = t.anchors[0].longitude;
      accuracy = kNoEstimateAccuracy;
      return 0;
    }
    t.sigma = kInitialSigma;
  } else {
    meanEast = east(t.lastLongitude);
    meanNorth = north(t.lastLatitude);
  }
  const float sigma = t.sigma;
  const float sigmaSquared = sigma * sigma;

  // Penalty for straying from the centre, in units of the spread: a candidate 1000 m away costs 1
  // point when sigma is 1000.
  auto priorTerm = [&](float e, float n) {
    const float de = e - meanEast, dn = n - meanNorth;
    return (de * de + dn * dn) / sigmaSquared;
  };

  float bestEast = 0, bestNorth = 0;
  float bestScore = -std::numeric_limits<float>::infinity();
  for (int k = 0; k < kCandidates; ++k) {
    float u, v, q;
    // Polar method: a point inside the unit circle yields two independent normal values, f * u and
    // f * v. Zero must be rejected because of the logarithm and division, and values above 1
    // because the root would be of a negative number. With u = v = 0.5, q is 0.5 and f about
    // 1.665, so a sigma of 1000 moves the candidate 833 m each way.
    do {
      u = uniformFromDraw(t.random);
      v = uniformFromDraw(t.random);
      q = u * u + v * v;
    } while (q == 0.f || q > 1.f);
    const float f = std::sqrt(-2.f * std::log(q) / q);
    const float candEast = meanEast + sigma * f * u;
    const float candNorth = meanNorth + sigma * f * v;

    float score = kScorePerAnchor * static_cast<float>(t.count);
    for (int32_t i = 0; i < t.count; ++i) {
      const float de = candEast - anchorEast[i];
      const float dn = candNorth - anchorNorth[i];
      const float logDistance = de * dn == 0.f ? kNoDistanceLogDistance : 0.5f * std::log(de * de + dn * dn);
      const float deviation = logDistance - models[i].mu;
      // Subtracts the negative log density of a log-normal distance; the extra logDistance comes
      // from taking the density over metres rather than over their logarithm. At -127 dBm and 897
      // m the deviation is about 0 and the cost 1.37 + 6.80, which leaves 2.06 of the anchor's
      // 10.23.
      score -= models[i].c + logDistance + models[i].w * deviation * deviation;
    }
    score -= priorTerm(candEast, candNorth);
    if (score > bestScore) {
      bestScore = score;
      bestEast = candEast;
      bestNorth = candNorth;
    }
  }

  // Adding the penalty back leaves the fit to the anchors alone, so the new spread does not depend
  // on how far the position moved.
  const float likelihood = bestScore + priorTerm(bestEast, bestNorth);
  const float newLatitude = refLatitude + bestNorth * kInverseEarthRadius * kDegreesPerRadian;
  // Undoes east(), including its cosine; the wrap is needed when the offset crosses the 180th
  // meridian.
  const float newLongitude = wrapLongitude(
      refLongitude + bestEast * kInverseEarthRadius * kDegreesPerRadian / std::cos(refLatitude * kRadiansPerDegree));
  const float newSigma = GXAnchorTableSigmaForLikelihood(likelihood);

  // Becomes the centre and spread of the next search if that call's gap is 10 s or less.
  t.lastLatitude = newLatitude;
  t.lastLongitude = newLongitude;
  t.sigma = newSigma;
  latitude = newLatitude;
  longitude = newLongitude;
  accuracy = 2.f * newSigma;
  return 0;
}

// A better fit narrows the next search: a likelihood of 5 gives 2500 * e^-1.5, about 558 m, which
// the estimate reports as an accuracy of about 1116 m. At or below the threshold the spread is
// 1000 m.
float GXAnchorTableSigmaForLikelihood(float likelihood) {
  return likelihood > kSigmaThreshold ? kSigmaScale * std::exp(kSigmaDecay * likelihood) : kInitialSigma;
}

// Anchors expire only during an update, so the count can include ones past their lifetime.
int32_t GXAnchorTableCount() { return table().count; }

// index must be from 0 to count - 1 and is not checked. The reference points into the table, so a
// later update can change or move what it shows.
const GXAnchorEntry& GXAnchorTableEntry(int32_t index) { return table().anchors[index]; }

float GXAnchorTableSigma() { return table().sigma; }

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager_Type.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace GXFenceManager_Type {

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  char small[256];
  const int length = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  std::string out;
  if (length < 0) {
    va_end(again);
    return out;
  }
  if (static_cast<size_t>(length) < sizeof small) {
    out.assign(small, static_cast<size_t>(length));
  } else {
    // A key fence's centre (the largest double) prints over 300 digits.
    out.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, again);
    out.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return out;
}

// Shared by every combined fence; they are all used in the fence manager's
// silo, which serialises the calculator's cached reference.
GXDistanceCalc& distanceCalc() {
  static GXDistanceCalc& calc = *new GXDistanceCalc;
  return calc;
}

}  // namespace

const char* statusName(int32_t status) {
  switch (status) {
    case kFenceStatusUnknown: return "(Unknown)";
    case kFenceStatusInside: return "(Inside)";
    case kFenceStatusOutside: return "(Outside)";
    case kFenceStatusInvalid: return "(Invalid)";
    default: return "---";
  }
}

Fence::Fence() : timestamp(GXCommonGetCurrentReferenceTime()) {}

Fence::Fence(std::string bundle, std::string fenceName, double lat, double lon, double radius, double accuracy)
    : bundleId(std::move(bundle)),
      name(std::move(fenceName)),
      latitude(lat),
      longitude(lon),
      distance(radius),
      effectiveDistance(radius),
      desiredAccuracy(accuracy),
      effectiveDesiredAccuracy(accuracy),
      timestamp(GXCommonGetCurrentReferenceTime()) {
  if (effectiveDistance < kMinimumFenceRadius && bundleId != kMinimumRadiusExemptBundle) {
    effectiveDistance = kMinimumFenceRadius;
  }
  if (effectiveDesiredAccuracy < 0) effectiveDesiredAccuracy = 0;
  if (effectiveDesiredAccuracy > effectiveDistance) effectiveDesiredAccuracy = effectiveDistance;
}

Fence::Fence(std::string bundle, std::string fenceName, std::string onBehalf)
    : bundleId(std::move(bundle)),
      onBehalfBundleId(std::move(onBehalf)),
      name(std::move(fenceName)),
      latitude(kKeyFenceCoordinate),
      longitude(kKeyFenceCoordinate),
      timestamp(GXCommonGetCurrentReferenceTime()) {}

std::string Fence::description() const {
  return format(
      "Fence, [%s]/%s/%s, latitude, %13.8f, longitude, %13.8f, refFrame, %d, distance, %.1f, eFistance, %.1f, "
      "lStatus, %s, lDown, %.1f, time, %.1f, ctime, %.1f, flags, %c%c",
      GXLogBounded(onBehalfBundleId).c_str(), GXLogBounded(bundleId).c_str(), GXLogBounded(name).c_str(), latitude,
      longitude, referenceFrame, distance, effectiveDistance, statusName(lastStatus), lastDownloadTime, timestamp,
      changeTime, (monitorFlags & kMonitorFlagNotifyOnEntry) ? 'E' : '-',
      (monitorFlags & kMonitorFlagNotifyOnExit) ? 'X' : '-');
}

std::string Fence::label() const { return GXLogBounded(bundleId) + "/" + GXLogBounded(name); }

bool operator==(const Fence& a, const Fence& b) {
  return a.bundleId == b.bundleId && a.name == b.name && a.onBehalfBundleId == b.onBehalfBundleId;
}

bool operator<(const Fence& a, const Fence& b) {
  // std::string compares as unsigned bytes, the shorter first on a common prefix.
  if (const int c = a.onBehalfBundleId.compare(b.onBehalfBundleId); c != 0) return c < 0;
  if (const int c = a.bundleId.compare(b.bundleId); c != 0) return c < 0;
  return a.name < b.name;
}

CombinedFence::CombinedFence() : Fence("CombinedFence", "", "") {}

void CombinedFence::addFence(const Fence& fence) {
  fences.insert(fence);
  latitudeSum += fence.latitude;
  longitudeSum += fence.longitude < 0 ? fence.longitude + 360.0 : fence.longitude;
  radius = std::max(radius, fence.effectiveDistance);
  if (fences.size() == 1) {
    name = fence.name;
    latitude = fence.latitude;
    longitude = fence.longitude;
    referenceFrame = fence.referenceFrame;
    desiredAccuracy = fence.desiredAccuracy;
    effectiveDesiredAccuracy = fence.effectiveDesiredAccuracy;
    lastDownloadTime = fence.lastDownloadTime;
  }
  distance = radius;
  effectiveDistance = radius;
  // The group carries its oldest download; a member never downloaded makes
  // it never downloaded, except that a first positive time replaces that.
  if (fence.lastDownloadTime < lastDownloadTime || (fence.lastDownloadTime > 0 && lastDownloadTime < 0)) {
    lastDownloadTime = fence.lastDownloadTime;
  }
}

bool CombinedFence::removeFence(const std::string& bundle, const std::string& fenceName,
                                const std::string& onBehalf) {
  radius = 0;
  bool erased = false;
  for (auto it = fences.begin(); it != fences.end();) {
    if (it->bundleId == bundle && it->name == fenceName && it->onBehalfBundleId == onBehalf) {
      it = fences.erase(it);
      erased = true;
      continue;
    }
    if (it->effectiveDistance >= radius) radius = it->effectiveDistance;
    ++it;
  }
  if (erased) {
    latitudeSum = kKeyFenceCoordinate;
    longitudeSum = kKeyFenceCoordinate;
    if (!fences.empty()) {
      const Fence& first = *fences.begin();
      name = first.name;
      latitude = first.latitude;
      longitude = first.longitude;
      desiredAccuracy = first.desiredAccuracy;
      effectiveDesiredAccuracy = first.effectiveDesiredAccuracy;
    } else {
      GXLOG("Generic", kGXLogStatus, "Fence: fence, %s, became empty\n", GXLogBounded(name).c_str());
    }
  }
  distance = radius;
  effectiveDistance = radius;
  return erased;
}

double CombinedFence::distanceTo(double lat, double lon) const {
  if (!fences.empty()) {
    const Fence& first = *fences.begin();
    return distanceCalc().calculateHorizontalDistance(lat, lon, first.latitude, first.longitude, 0);
  }
  const double d = distanceCalc().calculateHorizontalDistance(lat, lon, latitude, longitude, 0);
  // The description holds coordinates: the log file only.
  if (GXLogIsEnabled("Generic", kGXLogWarning)) {
    GXLogPrint("Generic", true, kGXLogWarning, __PRETTY_FUNCTION__, "Fence: why is this used?, %s, %lf\n",
               description().c_str(), d);
  }
  return d;
}

}  // namespace GXFenceManager_Type

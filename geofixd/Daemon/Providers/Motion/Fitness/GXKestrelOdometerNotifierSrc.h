// GXKestrelOdometerNotifierSrc<T>: an input from the odometer service that
// follows its batch mode. While active and allowed ("AllowBatchMode"), the
// user interface leaving the foreground records a request; the first update
// more than 30 s later switches batch mode on (activations then last 180 s
// and the odometer service is told, synchronously); the interface returning
// switches it off at once. Each change is kept for 80 minutes (wall-clock
// times) so that getTimeout(t) can wait, in batch mode, until the next
// 180-s batch boundary counted from the switch, plus 20 s.
//
//   GXKestrelOdometerNotifierSrc<GXOdometerEntry> gps("GPS", silo, false, 10, 10);
//   gps.setUIState(false);
//   gps.update(now);
//   double wait = gps.getTimeout(t);
#pragma once

#include <cstdlib>
#include <deque>
#include <limits>
#include <utility>

#include "geofixd/Daemon/Providers/Motion/Fitness/GXKestrelSourceFromNotifier.h"
#include "geofixd/Shared/GXCommonTime.h"

// Tells the vended odometer service, in its own silo, to batch or stream;
// returns once it has run. Nothing happens where the service is not vended.
void gxKestrelSetOdometerBatchMode(bool on);

template <typename T>
class GXKestrelOdometerNotifierSrc : public GXKestrelSourceFromNotifier<T> {
 public:
  static constexpr double kBatchInterval = 180.0;      // s
  static constexpr double kBatchSlack = 20.0;          // s
  static constexpr double kStreamingTimeout = 10.0;    // s
  static constexpr double kBatchRequestDelay = 30.0;   // s

  GXKestrelOdometerNotifierSrc(const char* name, std::shared_ptr<GXSilo> silo, bool initiallyActive,
                               double timeout, double maxTimeDifference)
      : GXKestrelSourceFromNotifier<T>(name, std::move(silo), initiallyActive, timeout, maxTimeDifference) {
    bool allow = false;
    if (GXDaemonSettings::instance()->get("AllowBatchMode", allow, -1)) allowBatchMode = allow;
    GXLOG("Generic", kGXLogStatus, "Set AllowBatchMode to %d\n", allowBatchMode ? 1 : 0);
  }

  void setUIState(bool uiActive) override {
    if (!this->active || !allowBatchMode) return;
    const double now = GXCommonGetCurrentReferenceTime();
    if (uiActive) {
      GXLOG("Generic", kGXLogStatus, "Enable Streaming mode, %f\n", now);
      batchRequestTime = std::numeric_limits<double>::max();
      setBatchMode(false);
    } else {
      GXLOG("Generic", kGXLogStatus, "Request Batch mode, %f\n", now);
      batchRequestTime = now;
    }
  }

  void update(double now) override {
    GXKestrelInput<T>::update(now);
    if (now - batchRequestTime > kBatchRequestDelay && allowBatchMode) {
      GXLOG("Generic", kGXLogStatus, "Enable Batch mode. Request Batch mode time %f, current time %f\n",
            batchRequestTime, now);
      batchRequestTime = std::numeric_limits<double>::max();
      setBatchMode(true);
    }
    // Drop everything up to the newest "off" older than 80 minutes, so the
    // history still starts with an "on".
    auto cut = batchHistory.end();
    for (auto it = batchHistory.begin(); it != batchHistory.end(); ++it)
      if (it->first < now - GXKestrelInputBuffer<T>::kRetention && !it->second) cut = it;
    if (cut != batchHistory.end()) batchHistory.erase(batchHistory.begin(), cut + 1);
  }

  void setBatchMode(bool on) {
    if (!this->active) return;
    batchMode = allowBatchMode && on;
    this->activeInterval = batchMode ? kBatchInterval : GXKestrelInput<T>::kActiveInterval;
    if ((batchHistory.empty() && on) || (!batchHistory.empty() && on != batchHistory.back().second))
      batchHistory.emplace_back(GXCommonGetCurrentReferenceTime(), on);
    GXLOG("Generic", kGXLogStatus, "Set Batch mode, %d, active time interval, %f\n", batchMode ? 1 : 0,
          this->activeInterval);
    gxKestrelSetOdometerBatchMode(batchMode);
  }

  double getTimeout(double t) override {
    if (batchHistory.empty()) return this->timeout = kStreamingTimeout;
    auto e = batchHistory.begin();
    while (e != batchHistory.end() && e->first < t) ++e;
    if (e == batchHistory.begin()) {
      GXASSERT(e->second);
      return this->timeout = kStreamingTimeout;
    }
    if (e == batchHistory.end()) {
      const auto& last = batchHistory.back();
      if (!last.second) return this->timeout = kStreamingTimeout;
      return this->timeout = kBatchInterval + kBatchSlack - period(t - last.first);
    }
    const auto& p = *(e - 1);
    if (!p.second) return this->timeout = kStreamingTimeout;
    return std::min(e->first - t, kBatchInterval - period(t - p.first)) + kBatchSlack;
  }

  bool batchMode = false;
  double batchRequestTime = std::numeric_limits<double>::max();
  bool allowBatchMode = false;
  std::deque<std::pair<double, bool>> batchHistory;  // {wall-clock time, on}

 private:
  // The seconds since the switch, within the current batch period, counted
  // as 32-bit integers truncated toward zero.
  static double period(double sinceSwitch) {
    return static_cast<double>(static_cast<int32_t>(sinceSwitch) % static_cast<int32_t>(kBatchInterval));
  }
};

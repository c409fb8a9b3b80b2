// GXCalorieBatchedSpectatorSrc<T>: a spectator whose samples come in batches
// every 180 s. While the newest sample is less than 200 s old on the update
// clock a batch is expected, and a time without a match waits until 200 s
// after that newest sample; otherwise it waits 2 s past t. Its startActive
// and stopActive do nothing.
//
//   GXCalorieBatchedSpectatorSrc<GXCoarseElevationChangeEntry> coarse("CoarseElevation", silo, false, 30, 200);
//   coarse.update(now);
//   if (coarse.isReady(t)) coarse.getNearest(entry, t);
#pragma once

#include "geofixd/Daemon/Providers/Motion/Fitness/GXKestrelSourceFromNotifier.h"

template <typename T>
class GXCalorieBatchedSpectatorSrc : public GXKestrelSourceFromNotifier<T> {
 public:
  static constexpr double kBatchInterval = 180.0;  // s
  static constexpr double kBatchSlack = 20.0;      // s

  using GXKestrelSourceFromNotifier<T>::GXKestrelSourceFromNotifier;

  void update(double now) override {
    GXKestrelInput<T>::update(now);
    expectingBatch = !this->samples.empty() && now < this->newestMatchTime() + kBatchInterval + kBatchSlack;
  }

  double getTimeout(double t) override {
    this->timeout = expectingBatch ? this->newestMatchTime() + kBatchInterval + kBatchSlack - t
                                   : GXKestrelInput<T>::kInactiveWait;
    return this->timeout;
  }

  bool isReady(double t) override {
    size_t index = 0;
    bool ready;
    if (this->newestMatchTime() >= t && this->findNearest(t, index))
      ready = true;
    else
      ready = !(t > this->lastUpdateTime - getTimeout(t));
    if (this->loggingEnabled)
      GXLOG("Generic", kGXLogStatus, ready ? "%s is ready at, %f, timeout, %f" : "%s is not ready at, %f, timeout, %f\n",
            this->name.c_str(), t, getTimeout(t));
    return ready;
  }

  bool expectingBatch = false;
};

// GXRunningVector3d<T>: three sliding-window statistics of one window size,
// one per axis of a three-component sample.
//
// Every operation acts on the x, y and z windows alike (see
// GXRunningBufferStats for the window's contract). No locking.
//
//   GXRunningVector3d<float> accel(50);
//   accel.addSample(GXVector3d<float>(0.1f, 0.0f, -1.0f));
//   GXVector3d<float> mean = accel.getMean();
#pragma once

#include <cstdint>

#include "geofixd/Shared/GXRunningBufferStats.h"
#include "geofixd/Shared/GXVector3d.h"

template <typename T>
class GXRunningVector3d {
 public:
  explicit GXRunningVector3d(uint64_t windowSize = 0) : windowSize_(windowSize), x_(windowSize), y_(windowSize), z_(windowSize) {}
  GXRunningVector3d(const GXRunningVector3d&) = default;
  GXRunningVector3d& operator=(const GXRunningVector3d&) = default;
  virtual ~GXRunningVector3d() = default;

  void addSample(const T& x, const T& y, const T& z) {
    x_.addSample(x);
    y_.addSample(y);
    z_.addSample(z);
  }
  void addSample(const GXVector3d<T>& v) { addSample(v.x, v.y, v.z); }

  GXVector3d<T> getMean() const { return GXVector3d<T>(x_.getMean(), y_.getMean(), z_.getMean()); }
  GXVector3d<T> getVariance() const { return GXVector3d<T>(x_.getVariance(), y_.getVariance(), z_.getVariance()); }

  // The axis windows.
  const GXRunningBufferStats<T>& x() const { return x_; }
  const GXRunningBufferStats<T>& y() const { return y_; }
  const GXRunningBufferStats<T>& z() const { return z_; }

  uint64_t getWindowSize() const { return windowSize_; }
  // Samples held (the same on every axis).
  uint64_t size() const { return x_.size(); }
  bool isFull() const { return x_.isFull(); }

  void reset() {
    x_.reset();
    y_.reset();
    z_.reset();
  }

 private:
  uint64_t windowSize_;
  GXRunningBufferStats<T> x_;
  GXRunningBufferStats<T> y_;
  GXRunningBufferStats<T> z_;
};

extern template class GXRunningVector3d<float>;
extern template class GXRunningVector3d<double>;

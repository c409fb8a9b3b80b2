#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionCalc.h"

#include "geofixd/Daemon/Providers/Motion/Activity/GXBayesianFilter.h"
#include "geofixd/Daemon/Providers/Motion/Activity/MCTieredBayesianClassifier.h"

// Least form: the interface compiles; the classifier fills it in.

void GXMotionCalc::MountedInfo::resetMountedDetermination() {
  const bool plugged = isPluggedIn;
  *this = MountedInfo{};
  isPluggedIn = plugged;
}

GXMotionCalc::GXMotionCalc(const std::string&) {}
GXMotionCalc::~GXMotionCalc() = default;

void GXMotionCalc::accelerometerInput(float, float, float, double, double) {}
void GXMotionCalc::reset() {}

GXMotionCalc::State GXMotionCalc::getMotionState() const { return State{}; }

void GXMotionCalc::setGpsSpeed(double, double, double) {}

bool GXMotionCalc::consumeGpsSpeedRejected() {
  const bool rejected = fGpsSpeedRejected;
  fGpsSpeedRejected = false;
  return rejected;
}

void GXMotionCalc::getClassNames(std::vector<std::string>& names) const { names.clear(); }

bool GXMotionCalc::_static_fft_inplace_common(std::complex<float>*, uint32_t, bool) { return false; }

bool GXMotionCalc::InterpolateSamples(const std::vector<double>&, const std::vector<std::vector<float>>&,
                                      const std::vector<double>&, std::vector<std::vector<float>>&) {
  return false;
}

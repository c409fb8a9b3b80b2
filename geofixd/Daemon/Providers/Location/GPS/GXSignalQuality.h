// GXSignalQuality: grades the GNSS signal from the C/N0 of the satellites of
// the last three satellite reports: their histogram (41 one-dB-Hz bins from
// above 5 up to below 55) as a cumulative distribution in percent, against
// four trained distributions (medians near 20, 24, 28 and 31 dB-Hz); the
// nearest by the sum of squared differences is the quality, moved up one
// class when the call is close. 0 means no usable data.
//
// A plain object of its owner (the GPS receiver); not thread-safe. Errors
// are logged in "Generic" at ERROR.
//
//   GXSignalQuality quality;
//   quality.classifySamples(report);
//   if (quality.quality() == GXSignalQuality::kQualityStrongest) ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GPS/QMI/GXQmiClientManager_Type.h"

class GXSignalQuality {
 public:
  enum Quality : int32_t {
    kQualityUnknown = 0,
    kQualityWeakest = 1,
    kQualityWeak = 2,
    kQualityStrong = 3,
    kQualityStrongest = 4,
  };
  static constexpr size_t kBins = 41;
  static constexpr size_t kHistoryLength = 3;
  using Histogram = std::vector<uint32_t>;

  GXSignalQuality();
  virtual ~GXSignalQuality() = default;

  void classifySamples(const GXQmiClientManager_Type::GXQmiSatInfo& report);
  // cdf_i = 100 / total x (counts of bins 0 ... i); false (and a reset) when
  // there is nothing to count.
  bool cdfCalculator(const Histogram& histogram, double total, std::vector<double>& cdf);
  void reset();

  Quality quality() const { return quality_; }
  // The distances of the last classification, classes 1 to 4.
  const std::array<double, 4>& distances() const { return distances_; }
  size_t historySize() const { return history_.size(); }

  static int bin(double cno);
  // The trained distribution of a class (1 to 4).
  static const std::vector<double>& trainedCdf(int quality);

 private:
  Histogram summed_;
  std::deque<Histogram> history_;
  std::vector<double> cno_;
  Quality quality_ = kQualityUnknown;
  std::array<double, 4> distances_ = {};
};

// GXOdometerQuality: how trustworthy the satellite odometer has lately been.
// Each classified batch of deltaDistanceAccuracy values (metres) becomes a
// 31-bin histogram of 10 cm bins (bin 30 collects everything above 3 m); the
// last ten histograms are summed, turned into a cumulative distribution in
// percent and compared with three trained ones by squared distance. The
// closest gives the indicator, 1 (best) to 3 (poorest), with two tie-breaks
// towards the poorer grade; 0 means no grade. A batch without a usable value
// forgets the whole history.
//
//   GXOdometerQuality quality;
//   quality.classifySamples(accuracies);
//   if (quality.indicator == 1) { ... }
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

class GXOdometerQuality {
 public:
  static constexpr int kBins = 31;
  static constexpr int kMaxHistory = 10;
  // The bin divisor is the single-precision 0.1, widened: 0.1 itself lands
  // in bin 0 and 3.0 in bin 29, as the trained tables were made.
  static constexpr double kBinWidth = static_cast<double>(0.1f);
  // The largest double below the double nearest 0.93.
  static constexpr double kFirstTieFactor = 0.9299999999999999;
  static constexpr double kSecondTieFactor = 0.98;

  GXOdometerQuality();
  virtual ~GXOdometerQuality() = default;

  void classifySamples(const std::vector<double>& input);
  bool cdfCalculator(const std::vector<uint32_t>& hist, double noSamples, std::vector<double>& cdf) const;
  void reset();

  // The trained cumulative distribution (percent per bin) of indicator 1, 2 or 3.
  static const std::vector<double>& trainedCdf(int indicator);
  static int binOf(double value);
  // The closest table and the two tie-breaks, from the squared distances.
  static int pickIndicator(double err1, double err2, double err3);

  std::vector<uint32_t> histogram;
  std::deque<std::vector<uint32_t>> history;
  std::vector<double> samples;
  int32_t indicator = 0;
};

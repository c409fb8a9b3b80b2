/*
 * Turns each batch of accuracies into a histogram at the front of a bounded history, then grades
 * the sum of that history against three fixed tables. classifySamples drives the rest: binOf
 * places a value, cdfCalculator normalises the sum and pickIndicator chooses. Its early exits go
 * through reset, so histogram, history and indicator never disagree.
 */
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerQuality.h"

#include <cmath>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

// Each table needs kBins entries, or classifySamples refuses to grade. At bin 4 the three read
// 97.021, 63.5009 and 29.9808: the earlier the rise, the better the grade.
const std::vector<double> kTable1 = {0, 0, 19.0251, 48.5443, 97.021, 100, 100, 100, 100, 100, 100,
                                     100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100,
                                     100, 100, 100, 100, 100, 100, 100, 100, 100};
const std::vector<double> kTable2 = {0, 0, 9.5544, 24.3559, 63.5009, 71.0846, 76.5898, 82.3938, 90.9931, 96.6342,
                                     99.0387, 99.7069, 99.8744, 100, 100, 100, 100, 100, 100, 100,
                                     100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100};
const std::vector<double> kTable3 = {0, 0, 0.0838, 0.1675, 29.9808, 42.1692, 53.1797, 64.7876, 81.9863, 93.2683,
                                     98.0774, 99.4137, 99.7487, 100, 100, 100, 100, 100, 100, 100,
                                     100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100};

}  // namespace

GXOdometerQuality::GXOdometerQuality() : histogram(kBins, 0) {}

const std::vector<double>& GXOdometerQuality::trainedCdf(int indicator) {
  switch (indicator) {
    case 1: return kTable1;
    case 2: return kTable2;
    default: return kTable3;
  }
}

int GXOdometerQuality::binOf(double value) {
  double q = value / kBinWidth;
  // Written negated so that NaN also ends in bin 0. The upper clamp comes before the cast because
  // converting a double too large for int is undefined.
  if (!(q > 0)) return 0;
  if (q > kBins - 1) return kBins - 1;
  return static_cast<int>(std::trunc(q));
}

void GXOdometerQuality::reset() {
  history.clear();
  histogram.assign(kBins, 0);
  indicator = 0;
}

bool GXOdometerQuality::cdfCalculator(const std::vector<uint32_t>& hist, double noSamples,
                                      std::vector<double>& cdf) const {
  if (noSamples < 1 || hist.empty()) {
    GXLOG_ERROR("noSamples < 1 || hist.empty()\n");
    return false;
  }
  cdf.resize(hist.size());
  double running = 0;
  for (size_t i = 0; i < hist.size(); ++i) {
    running += hist[i];
    cdf[i] = (100.0 / noSamples) * running;
  }
  return true;
}

int GXOdometerQuality::pickIndicator(double err1, double err2, double err3) {
  int best = 1;
  double bestErr = err1;
  // Strict comparisons let the lower number win a tie. At most one tie-break follows: 5, 5, 5
  // picks 1, moves to 2 and stops there.
  if (err2 < bestErr) { best = 2; bestErr = err2; }
  if (err3 < bestErr) best = 3;
  if (best == 1) {
    if (err1 >= kFirstTieFactor * err2) best = 2;
  } else if (best == 2) {
    if (err2 >= kSecondTieFactor * err3) best = 3;
  }
  return best;
}

void GXOdometerQuality::classifySamples(const std::vector<double>& input) {
  samples.clear();
  for (double v : input)
    if (v > 0 && v < 5000) samples.push_back(v);
  if (samples.empty()) {
    reset();
    return;
  }
  // The oldest batch sits at the back and leaves before the new one enters, so the history never
  // exceeds kMaxHistory.
  if (history.size() > kMaxHistory - 1) history.pop_back();
  std::vector<uint32_t> batch(kBins, 0);
  for (double v : samples) ++batch[binOf(v)];
  history.push_front(std::move(batch));

  // Summed afresh, so a dropped batch needs no subtraction. A batch weighs by its number of
  // samples.
  histogram.assign(kBins, 0);
  double n = 0;
  for (const auto& h : history)
    for (int i = 0; i < kBins; ++i) histogram[i] += h[i];
  for (uint32_t c : histogram) n += c;

  std::vector<double> cdf;
  if (!cdfCalculator(histogram, n, cdf)) {
    reset();
    return;
  }
  // Index 0 is unused, so that err can be indexed by indicator.
  double err[4] = {0, 0, 0, 0};
  for (int t = 1; t <= 3; ++t) {
    const auto& table = trainedCdf(t);
    if (table.size() != cdf.size()) {
      GXLOG_ERROR("unexpected trained cdf data size issue\n");
      reset();
      return;
    }
    for (size_t i = 0; i < cdf.size(); ++i) err[t] += (cdf[i] - table[i]) * (cdf[i] - table[i]);
  }
  indicator = pickIndicator(err[1], err[2], err[3]);
  GXLOG("Generic", kGXLogStatus, "OdometerQualityIndicator,%d,r2,%f\n", indicator, err[indicator]);
}

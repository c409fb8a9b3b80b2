/*
 * Turns each satellite report into a histogram, keeps the newest three, and compares their sum, as
 * a cumulative percentage, with the trained curves to choose a class. classifySamples drives it
 * all: it filters the values, updates the history, calls cdfCalculator, then stores the distances
 * and the class. A report without usable values, or a failed check, ends in reset, which empties
 * the history so that the next report starts afresh. reset leaves distances_ as it was.
 */
#include "geofixd/Daemon/Providers/Location/GPS/GXSignalQuality.h"

#include <cmath>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

// Percent of samples at or below each bin, per class.
const std::vector<double> kTrained[4] = {
    {0.010267,  0.265637,  1.105973,  2.035331,  2.475265,  5.765063,  15.540565, 27.718472, 37.641321,
     47.534148, 58.585226, 69.063922, 78.688785, 85.635867, 89.928948, 93.168631, 95.057920, 97.224266,
     98.635395, 99.364535, 99.592753, 99.684206, 99.836000, 99.980733, 100,       100,       100,
     100,       100,       100,       100,       100,       100,       100,       100,       100,
     100,       100,       100,       100,       100},
    {0.031086,  0.031086,  0.031086,  0.898028,  1.218687,  1.941832,  4.450339,  6.615143,  11.954066,
     16.391506, 22.390521, 30.015710, 37.101186, 44.438947, 50.068412, 56.381432, 62.710082, 68.416210,
     73.849358, 79.411218, 84.095385, 87.904621, 91.194968, 94.645021, 97.395110, 99.390773, 99.795319,
     99.860223, 99.955871, 99.979783, 99.979783, 100,       100,       100,       100,       100,
     100,       100,       100,       100,       100},
    {0.027792,  0.027792,  0.027792,  0.461263,  0.621593,  0.983165,  2.253093,  3.381972,  6.157528,
     8.462220,  11.716336, 15.887483, 20.052182, 24.247351, 28.075816, 32.844155, 38.218785, 44.059823,
     50.112414, 56.474566, 63.874467, 70.594646, 76.760920, 82.695655, 87.691977, 91.591184, 94.099879,
     95.875655, 97.379288, 98.598806, 99.498231, 99.843044, 99.995646, 100,       100,       100,
     100,       100,       100,       100,       100},
    {0.024498,  0.024498,  0.024498,  0.024498,  0.024498,  0.024498,  0.055846,  0.148801,  0.360991,
     0.532935,  1.042150,  1.759255,  3.003178,  4.055755,  6.083219,  9.306878,  13.727487, 19.703435,
     26.375470, 33.537914, 43.653549, 53.284672, 62.326872, 70.746289, 77.988844, 83.791595, 88.404438,
     91.891086, 94.802705, 97.217828, 99.016678, 99.686087, 99.991292, 100,       100,       100,
     100,       100,       100,       100,       100},
};

// The double just below 0.9, and the other two close-call factors.
constexpr double kCloseCall[3] = {0.8999999999999999, 0.95, 0.95};

}  // namespace

GXSignalQuality::GXSignalQuality() : summed_(kBins, 0) {}

// quality must be 1 to 4; it is not checked here, and kQualityUnknown (0) has no curve.
const std::vector<double>& GXSignalQuality::trainedCdf(int quality) { return kTrained[quality - 1]; }

// Bin 0 takes everything below 11 and bin 40 everything from 50 up: 10.9 gives 0, 11.0 gives 1,
// and 54 gives 44, capped at 40.
int GXSignalQuality::bin(double cno) {
  const double b = std::trunc(cno - 10);
  return b < 0 ? 0 : b > 40 ? 40 : static_cast<int>(b);
}

void GXSignalQuality::reset() {
  history_.clear();
  summed_.assign(kBins, 0);
  quality_ = kQualityUnknown;
}

bool GXSignalQuality::cdfCalculator(const Histogram& histogram, double total, std::vector<double>& cdf) {
  if (total < 1 || histogram.empty()) {
    GXLOG_ERROR("noSamples < 1 || hist.empty()\n");
    reset();
    return false;
  }
  cdf.assign(histogram.size(), 0);
  uint64_t running = 0;
  for (size_t i = 0; i < histogram.size(); ++i) {
    running += histogram[i];
    // Counts of 1 and 3 with a total of 4 give 25 and 100.
    cdf[i] = 100.0 / total * static_cast<double>(running);
  }
  return true;
}

void GXSignalQuality::classifySamples(const GXQmiClientManager_Type::GXQmiSatInfo& report) {
  cno_.clear();
  for (int i = 0; i < report.satelliteCount(); ++i) {
    const double cno = report.satellites[i].cno;
    // Both bounds are exclusive, and a NaN fails the comparisons, so bin never has to convert one
    // to an integer.
    if (cno > 5 && cno < 55) cno_.push_back(cno);
  }
  if (cno_.empty()) {
    reset();
    return;
  }
  // Dropping the oldest first keeps the history at three after the push below.
  if (history_.size() >= kHistoryLength) history_.pop_back();
  Histogram histogram(kBins, 0);
  for (double cno : cno_) ++histogram[static_cast<size_t>(bin(cno))];
  history_.push_front(std::move(histogram));
  double total = 0;
  for (size_t b = 0; b < kBins; ++b) {
    uint32_t sum = 0;
    for (const Histogram& h : history_) sum += h[b];
    summed_[b] = sum;
    // Counts samples, not reports, so a report with 20 usable satellites weighs twice as much as
    // one with 10.
    total += sum;
  }
  std::vector<double> cdf;
  if (!cdfCalculator(summed_, total, cdf)) return;
  // The distance loop indexes both curves with the same i, so their lengths must agree first.
  for (int k = 1; k <= 4; ++k) {
    if (trainedCdf(k).size() != cdf.size()) {
      GXLOG_ERROR("unexpected trained cdf data size issue\n");
      reset();
      return;
    }
  }
  int best = 1;
  for (int k = 1; k <= 4; ++k) {
    const std::vector<double>& trained = trainedCdf(k);
    double d = 0;
    for (size_t i = 0; i < cdf.size(); ++i) d += (cdf[i] - trained[i]) * (cdf[i] - trained[i]);
    distances_[static_cast<size_t>(k - 1)] = d;
    // best never exceeds k, so its distance has already been written in this call; on a tie the
    // lower class stays.
    if (d < distances_[static_cast<size_t>(best - 1)]) best = k;
  }
  // Only the nearest class may move up, and once.
  if (best < 4 && distances_[static_cast<size_t>(best - 1)] >=
                      kCloseCall[best - 1] * distances_[static_cast<size_t>(best)])
    ++best;
  // best is 1 to 4 here. With distances 95 and 100 for classes 1 and 2, 95 is above about 90, so 1
  // has become 2; with 80 and 100 it stays 1.
  quality_ = static_cast<Quality>(best);
}

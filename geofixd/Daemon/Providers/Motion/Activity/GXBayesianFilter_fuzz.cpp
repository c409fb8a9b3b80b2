// The Bayesian filter's model reader fed arbitrary files, then classifying,
// biasing and carrying priors with whatever loaded, alone and as the first of
// two tiers. A loaded model is whole: every class has its rows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "geofixd/Daemon/Providers/Motion/Activity/GXBayesianFilter.h"
#include "geofixd/Daemon/Providers/Motion/Activity/MCTieredBayesianClassifier.h"

namespace {

// One file serves the whole process. mkstemp creates it under a unique name, and the descriptor is
// closed at once because each input reopens the file by path.
const std::string& scratch() {
  static const std::string path = [] {
    char name[] = "/tmp/gx_bayes_fuzz.XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    std::atexit([] { std::remove(scratch().c_str()); });
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(scratch().c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  double priors[2] = {0.5, 0.5};
  GXBayesianFilter filter(scratch(), 5.12, 128, priors, 2, nullptr, 0);
  const int32_t n = filter.numClasses();
  if (n > 0 && (filter.classNames().size() != static_cast<size_t>(n) || filter.priors().size() != static_cast<size_t>(n)))
    __builtin_trap();
  // A large query length from the file would make each run slow and memory-hungry. A loaded model
  // also means the input was not empty, so the modulo and data[0] below are valid.
  if (n == 0 || filter.queryDim() > 4096) return 0;
  std::vector<double> query(static_cast<size_t>(filter.queryDim()));
  // Input bytes are reused cyclically as features between -128 and 127.
  for (size_t i = 0; i < query.size(); ++i) query[i] = static_cast<double>(data[i % size]) - 128.0;
  std::vector<double> posteriors;
  double evidence = 0;
  filter.classify(query, posteriors, evidence, 10);
  filter.updatePriors(true, 10);
  filter.biasClass(n - 1, 11, 0.5);
  // The bias set the last time to 11, so the gap of 189 exceeds the limit of 12.8 and the decay
  // path runs.
  filter.classify(query, posteriors, evidence, 200);
  filter.updatePriors(data[0] & 1, 200);

  // The second tier loads the same file but gets no priors, which covers the equal defaults.
  GXBayesianFilter second(scratch(), 5.12, 128, nullptr, 0, nullptr, 0);
  GXBayesianFilter* tiers[] = {&filter, &second};
  MCTieredBayesianClassifier tiered(2, tiers);
  std::vector<double> thresholds(static_cast<size_t>(tiered.numClasses()), 0.5);
  tiered.setPosteriorThresholds(thresholds.data(), static_cast<int>(thresholds.size()));
  const int label = tiered.classify(query, 300);
  // A label equal to the class count is accepted as well as the class indices themselves.
  if (label < 0 || label > tiered.numClasses()) __builtin_trap();
  tiered.getMarginScaledProbForClass(label);
  tiered.setClassificationBias(0, 301, 0.85);
  tiered.classify(query, 302);
  return 0;
}

// Keyed usage counters over the platform's aggregate statistics
// (platform/analytics: named scalar counters and value distributions).
//
// A caller keeps its key prefix in a GXAnalyticsKeyPrefix, which copies the
// text when made and releases it when destroyed. Each call forms the key
// "<prefix>.<name>" afresh and drops it after the call; failures are silent.
// Thread-safe.
//
//   GXAnalyticsKeyPrefix prefix("com.zarvo.Kinetra.GyroCalibration.PreCal");
//   GXAnalyticsSetValueForScalarKey(prefix, "UrgentFlag", 1);
//   GXAnalyticsAddValueForScalarKey(prefix, "Attempts", 1);
//   GXAnalyticsPushValueForDistributionKey(prefix, "Residual", 0.25);
#pragma once

#include <cstdint>
#include <string>

// The scoped holder of a key prefix. Converts implicitly from text, so a
// caller may also pass the prefix directly.
class GXAnalyticsKeyPrefix {
 public:
  GXAnalyticsKeyPrefix(std::string prefix) : prefix_(std::move(prefix)) {}  // NOLINT: implicit on purpose
  GXAnalyticsKeyPrefix(const char* prefix) : prefix_(prefix ? prefix : "") {}  // NOLINT

  const std::string& get() const { return prefix_; }

 private:
  std::string prefix_;
};

// Adds `value` to the scalar counter "<prefix>.<name>".
void GXAnalyticsAddValueForScalarKey(const GXAnalyticsKeyPrefix& prefix, const std::string& name, int64_t value);
// Sets the scalar counter "<prefix>.<name>" to `value`.
void GXAnalyticsSetValueForScalarKey(const GXAnalyticsKeyPrefix& prefix, const std::string& name, int64_t value);
// Records `value` into the distribution "<prefix>.<name>".
void GXAnalyticsPushValueForDistributionKey(const GXAnalyticsKeyPrefix& prefix, const std::string& name,
                                            double value);

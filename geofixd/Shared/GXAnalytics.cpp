/*
 * Each of the three calls builds a fresh key through keyFor and hands it, with the value, to the
 * matching plat::analytics function; nothing is kept here between calls.
 */
#include "geofixd/Shared/GXAnalytics.h"

#include "platform/analytics/Analytics.h"

namespace {

std::string keyFor(const GXAnalyticsKeyPrefix& prefix, const std::string& name) {
  std::string key;
  // The 1 is for the dot: prefix "a.b" and name "Count" take 3 + 1 + 5 = 9 characters.
  key.reserve(prefix.get().size() + 1 + name.size());
  key.append(prefix.get()).append(".").append(name);
  return key;
}

}  // namespace

void GXAnalyticsAddValueForScalarKey(const GXAnalyticsKeyPrefix& prefix, const std::string& name, int64_t value) {
  plat::analytics::addValueForScalarKey(keyFor(prefix, name), value);
}

void GXAnalyticsSetValueForScalarKey(const GXAnalyticsKeyPrefix& prefix, const std::string& name, int64_t value) {
  plat::analytics::setValueForScalarKey(keyFor(prefix, name), value);
}

void GXAnalyticsPushValueForDistributionKey(const GXAnalyticsKeyPrefix& prefix, const std::string& name,
                                            double value) {
  plat::analytics::pushValueForDistributionKey(keyFor(prefix, name), value);
}

// RWMetricsDataSource: an object that says what it is to the metrics: an
// identifier of its content and extra data recorded with its events.
#pragma once

#include <string>

#include "platform/value/Value.h"

class RWMetricsDataSource {
 public:
  virtual ~RWMetricsDataSource() = default;
  virtual std::string metricsContentIdentifier() = 0;
  // A new dictionary.
  virtual plat::ValueRef metricsAdditionalData() = 0;
};

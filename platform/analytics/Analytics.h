// plat::analytics: the platform's aggregate usage statistics.
//
// An in-process registry of named scalar counters (signed 64-bit) and value
// distributions (the list of recorded doubles), standing in for a platform
// statistics service that Linux does not have. Nothing leaves the process;
// tests read the registry back with scalarValue / distributionValues and
// empty it with reset. Thread-safe.
//
//   plat::analytics::addValueForScalarKey("com.zarvo.geofixd.Fixes", 1);
//   std::optional<int64_t> n = plat::analytics::scalarValue("com.zarvo.geofixd.Fixes");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::analytics {

// Adds to a scalar counter (a new counter starts at 0; the sum wraps like
// two's-complement arithmetic rather than overflowing).
void addValueForScalarKey(std::string_view key, int64_t value);
// Sets a scalar counter.
void setValueForScalarKey(std::string_view key, int64_t value);
// Appends a value to a distribution.
void pushValueForDistributionKey(std::string_view key, double value);

// Reading back. nullopt / empty when the key was never used.
std::optional<int64_t> scalarValue(std::string_view key);
std::vector<double> distributionValues(std::string_view key);
// Forgets every counter and distribution.
void reset();

}  // namespace plat::analytics

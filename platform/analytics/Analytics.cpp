/*
 * Keeps named counters and named lists of doubles in one process-wide registry guarded by a single
 * mutex. Writers find or create an entry under the lock; readers copy the value out under the same
 * lock, so a returned result is unaffected by later writes. The two maps are independent, so one
 * key may exist in both.
 */
#include "platform/analytics/Analytics.h"

#include <map>
#include <mutex>

namespace plat::analytics {
namespace {

struct Registry {
  std::mutex mutex;
  // The transparent std::less<> lets find take a string_view directly, so a std::string is built
  // only when a key is first inserted.
  std::map<std::string, int64_t, std::less<>> scalars;
  std::map<std::string, std::vector<double>, std::less<>> distributions;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: usable during exit
  return *r;
}

}  // namespace

void addValueForScalarKey(std::string_view key, int64_t value) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.scalars.find(key);
  if (it == r.scalars.end()) it = r.scalars.emplace(std::string(key), 0).first;
  // Adds as unsigned because signed overflow is undefined in C++; INT64_MAX plus 1 comes out as
  // INT64_MIN.
  it->second = static_cast<int64_t>(static_cast<uint64_t>(it->second) + static_cast<uint64_t>(value));
}

void setValueForScalarKey(std::string_view key, int64_t value) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.scalars.find(key);
  if (it == r.scalars.end())
    r.scalars.emplace(std::string(key), value);
  else
    it->second = value;
}

void pushValueForDistributionKey(std::string_view key, double value) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.distributions.find(key);
  if (it == r.distributions.end()) it = r.distributions.emplace(std::string(key), std::vector<double>{}).first;
  it->second.push_back(value);
}

std::optional<int64_t> scalarValue(std::string_view key) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.scalars.find(key);
  if (it == r.scalars.end()) return std::nullopt;
  return it->second;
}

std::vector<double> distributionValues(std::string_view key) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.distributions.find(key);
  if (it == r.distributions.end()) return {};
  return it->second;
}

void reset() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.scalars.clear();
  r.distributions.clear();
}

}  // namespace plat::analytics

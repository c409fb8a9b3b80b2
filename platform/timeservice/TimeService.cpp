#include "platform/timeservice/TimeService.h"

namespace plat {

TimeService& TimeService::shared() {
  static TimeService& service = *new TimeService();
  return service;
}

void TimeService::setTimeFromSource(const std::string& source, double referenceTime, double uncertainty) {
  std::lock_guard<std::mutex> guard(lock_);
  Sample& s = samples_[source];
  s.referenceTime = referenceTime;
  s.uncertainty = uncertainty;
  ++s.count;
}

std::optional<TimeService::Sample> TimeService::lastSample(const std::string& source) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = samples_.find(source);
  if (it == samples_.end()) return std::nullopt;
  return it->second;
}

void TimeService::reset() {
  std::lock_guard<std::mutex> guard(lock_);
  samples_.clear();
}

}  // namespace plat

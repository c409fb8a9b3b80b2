// plat::TimeService: the platform's time service as a sink of reference
// times from named sources (a server's clock, a radio's). It keeps the last
// sample of each source for whoever disciplines time from them; it never sets
// the system clock. Any thread.
//
//   plat::TimeService::shared().setTimeFromSource("location-server", t, 15.0);
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace plat {

class TimeService {
 public:
  struct Sample {
    double referenceTime = 0;  // seconds since 2001-01-01 UTC
    double uncertainty = 0;    // seconds
    int count = 0;             // samples received from the source
  };

  static TimeService& shared();

  void setTimeFromSource(const std::string& source, double referenceTime, double uncertainty);
  std::optional<Sample> lastSample(const std::string& source) const;
  void reset();

 private:
  mutable std::mutex lock_;
  std::map<std::string, Sample> samples_;
};

}  // namespace plat

// plat::locale::DurationFormatter: a time interval as short unit texts
// ("1 hr, 5 min"), in the current locale, over ICU's measure formats.
//
// The allowed units are hours, minutes and seconds (any subset); the largest
// allowed unit takes the whole count above it, zero units are left out (a
// zero interval shows its smallest allowed unit), and at most
// `maximumUnitCount` units are shown, the largest first. The last shown
// unit is rounded down. Not thread-safe: guard a shared one with a lock.
//
//   auto f = plat::locale::DurationFormatter::shortUnits();
//   std::string s = (*f)->format(3900);   // "1 hr, 5 min"
#pragma once

#include <memory>
#include <string>

#include "platform/status/StatusOr.h"

namespace plat::locale {

class DurationFormatter {
 public:
  enum Unit : unsigned { kHours = 1u, kMinutes = 2u, kSeconds = 4u };

  static StatusOr<std::unique_ptr<DurationFormatter>> shortUnits(std::string_view localeId = {});
  ~DurationFormatter();
  DurationFormatter(const DurationFormatter&) = delete;
  DurationFormatter& operator=(const DurationFormatter&) = delete;

  void setAllowedUnits(unsigned units) { units_ = units; }
  void setMaximumUnitCount(int count) { maximumUnitCount_ = count; }
  std::string format(double seconds) const;

 private:
  struct Impl;
  explicit DurationFormatter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  unsigned units_ = kHours | kMinutes;
  int maximumUnitCount_ = 2;
};

}  // namespace plat::locale

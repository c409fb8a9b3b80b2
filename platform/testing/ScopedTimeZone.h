// ScopedTimeZone: the device's zone (TZ) set for one scope, for the C library
// and ICU alike, and the previous one put back at its end. Tests only; the
// test links plat_locale.
//
//   plat::testing::ScopedTimeZone zone("America/Santiago");
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/locale/Calendar.h"

namespace plat::testing {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
    plat::locale::Calendar::timeZoneChanged();
  }
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
    plat::locale::Calendar::timeZoneChanged();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace plat::testing

// Reads arbitrary bytes as a zone file and as a zone rule in TZ. What the
// rule reader accepts stays within
// the ranges it promises, and the ICU zone made of it gives the C library's
// offset for that TZ at instants across two years.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/locale/PosixZoneRule.h"

namespace {

bool inRange(const plat::locale::PosixZoneRule::Transition& t) {
  if (t.secondsIntoDay < 0 || t.secondsIntoDay > 24 * 3600) return false;
  if (t.month == 0) return t.dayOfYear >= 1 && t.dayOfYear <= 365;
  return t.month <= 12 && t.week >= 1 && t.week <= 5 && t.weekday >= 0 && t.weekday <= 6;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string tz(reinterpret_cast<const char*>(data), size);
  // The same bytes as a zone file: a rule it gives is its closing text's.
  if (auto closing = plat::locale::PosixZoneRule::fromZoneFile(tz)) {
    auto again = plat::locale::PosixZoneRule::parse(closing->second);
    if (!again || again->standardOffset != closing->first.standardOffset ||
        again->daylightOffset != closing->first.daylightOffset || tz.find(closing->second) == std::string::npos)
      std::abort();
    return 0;
  }
  auto rule = plat::locale::PosixZoneRule::parse(tz);
  if (!rule) return 0;
  if (rule->standardName.size() < 3 || std::abs(rule->standardOffset) > 24 * 3600) std::abort();
  if (!rule->daylightName.empty() &&
      (std::abs(rule->daylightOffset) > 25 * 3600 || !inRange(rule->start) || !inRange(rule->end)))
    std::abort();
  auto zone = rule->createTimeZone(tz);
  if (!zone) return 0;
  // Two seasons that change at the same instant are not compared: which of
  // the two wins is the C library's own choice.
  if (rule->hasDaylightTime() && rule->start.month == rule->end.month && rule->start.week == rule->end.week &&
      rule->start.weekday == rule->end.weekday && rule->start.dayOfYear == rule->end.dayOfYear)
    return 0;
  // No zone database: the C library reads the text as a rule (not as a zone
  // file's name) and takes its own default rule (no "posixrules" file).
  ::setenv("TZDIR", "/nonexistent", 1);
  ::setenv("TZ", tz.c_str(), 1);
  ::tzset();
  // 2025-01-01 to 2027-01-01 UTC, every 61 minutes. The C library takes a
  // year's changes from the year in UTC, so a change within a day of the new
  // year in UTC can come at its time in the year before or after; those
  // instants are left out.
  constexpr time_t kYearStarts[] = {1735689600, 1767225600, 1798761600};
  constexpr time_t kDayAndMore = 26 * 3600;
  for (time_t t = kYearStarts[0] + kDayAndMore; t < kYearStarts[2] - kDayAndMore; t += 3660) {
    if (std::abs(t - kYearStarts[1]) < kDayAndMore) continue;
    struct tm local;
    if (::localtime_r(&t, &local) == nullptr) std::abort();
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(static_cast<UDate>(t) * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status) || (raw + dst) / 1000 != local.tm_gmtoff) std::abort();
  }
  return 0;
}

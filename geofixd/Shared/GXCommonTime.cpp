/*
 * Supplies the shared run-loop, timer, clock, date and back-off helpers, with reference time
 * (seconds since 2001) as the usual unit between them. Timer operations hand a clock and an arming
 * step to one retry loop, which reads the clock on both sides of the arming. GPS conversions work
 * through a pair of week and milliseconds, while the HTTP path parses a date and adds half the
 * round trip. Date strings fall back to plain seconds when no calendar text can be made. The
 * run-loop pointer must be stored before a component asks for it.
 */
#include "geofixd/Shared/GXCommonTime.h"

#include <strings.h>
#include <sys/timex.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "geofixd/Daemon/Utilities/GXCommonGpsTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/clock/Clock.h"
#include "platform/value/SaturatingCast.h"

namespace {

// A plain pointer that is not owned: the run loop has to outlive its users. The release store
// pairs with the acquire loads, so a thread that sees the pointer also sees what was written
// before it was stored.
std::atomic<plat::RunLoop*> gRunLoop{nullptr};

constexpr double kTimerTolerance = 0.1;
// Bounds the loop, so that a clock that keeps jumping cannot hold the calling thread.
constexpr int kTimerAttempts = 4;

}  // namespace

// ---- the daemon's run loop ----

void GXCommonSetRunLoop(plat::RunLoop* runLoop) {
  plat::RunLoop* previous = gRunLoop.load(std::memory_order_acquire);
  if (previous != nullptr) {
    if (previous != runLoop) {
      GXLOG_ERROR("Changing GXCommon's runloop after it was already established\n");
    } else {
      GXLOG("Generic", kGXLogWarning, "Setting GXCommon's runloop after it was already established\n");
    }
  }
  gRunLoop.store(runLoop, std::memory_order_release);
  GXLOG("Generic", kGXLogStatus, "GXCommonSetRunLoop, %p\n", static_cast<void*>(runLoop));
}

plat::RunLoop* GXCommonGetRunLoop() {
  plat::RunLoop* loop = gRunLoop.load(std::memory_order_acquire);
  if (loop == nullptr) GXLOG_ERROR("***no run loop available***\n");
  return loop;
}

// Asks without logging, unlike GXCommonGetRunLoop, which reports an error when nothing is stored.
bool GXCommonHasRunLoop() { return gRunLoop.load(std::memory_order_acquire) != nullptr; }

// ---- run-loop timers ----

int GXCommonArmWithRetry(const std::function<double()>& clock, const std::function<void(double before)>& arm,
                         double delay, const char* function) {
  // Each pass calls arm again with a fresh reading, so arm must replace what an earlier pass did.
  // `delay` serves only the log line; adding it to the time is up to arm.
  double before = 0;
  double after = 0;
  int attempt = 0;
  while (attempt < kTimerAttempts) {
    // Skipped on the first pass, so before and after in the message are the readings of the
    // attempt that failed.
    if (attempt > 0 && GXLogIsEnabled("Generic", kGXLogStatus)) {
      GXLogPrint("Generic", false, kGXLogStatus, function, "Timer set loop: %d %f %f %f %f\n", attempt,
                 kTimerTolerance, delay, before, after);
    }
    before = clock();
    arm(before);
    after = clock();
    ++attempt;
    const double step = after - before;
    // Readings of 100.00 and 100.05 end the loop; 100.00 and 100.50, or 100.00 and 99.90, repeat
    // it. After the fourth attempt the last arming stands whatever its step was, so a result of 4
    // does not tell whether it was steady.
    if (step >= 0 && step <= kTimerTolerance) break;
  }
  return attempt;
}

void GXCommonSetTimerNowPlusDelay(const std::shared_ptr<plat::RunLoopTimer>& timer, double delay) {
  if (!timer) return;
  // The fire date counts from the reading taken just before arming, so a repeat after a clock jump
  // computes it anew from the new time.
  GXCommonArmWithRetry(
      &GXCommonGetCurrentReferenceTime, [&](double before) { timer->setNextFireDate(before + delay); }, delay,
      __PRETTY_FUNCTION__);
}

void GXCommonSetTimerNever(const std::shared_ptr<plat::RunLoopTimer>& timer) {
  if (timer) timer->setNextFireDate(DBL_MAX);
}

std::shared_ptr<plat::RunLoopTimer> GXCommonCreateIntervalRunLoopTimer(double interval, void* context,
                                                                        GXCommonRunLoopTimerCallback callback) {
  std::shared_ptr<plat::RunLoopTimer> timer;
  // The retry loop calls the lambda before it returns, so capturing the local timer by reference
  // is sound.
  GXCommonArmWithRetry(
      &GXCommonGetCurrentReferenceTime,
      [&](double before) {
        // A repeat makes a new timer, so the one from the earlier attempt is invalidated before
        // its pointer is replaced.
        if (timer) timer->invalidate();
        timer = plat::RunLoopTimer::create(before + interval, interval,
                                           [context, callback](plat::RunLoopTimer& fired) {
                                             if (callback) callback(fired, context);
                                           });
      },
      interval, __PRETTY_FUNCTION__);
  return timer;
}

// ---- clocks ----

uint64_t GXCommonGetMachAbsoluteTime() {
  // The monotonic clock does not advance while the machine is suspended.
  return static_cast<uint64_t>(plat::Clock::now().time_since_epoch().count());
}

double GXCommonMachTimeToSeconds(uint64_t ticks) {
  // The counter ticks in nanoseconds: a timebase of 1/1.
  static const double factor = [] {
    uint64_t numerator = 1;
    uint64_t denominator = 1;
    const uint64_t common = std::gcd(numerator, denominator);
    numerator /= common;
    denominator /= common;
    uint64_t nano = 1000000000ull;
    const uint64_t again = std::gcd(numerator, nano);
    numerator /= again;
    nano /= again;
    return static_cast<double>(numerator) / (static_cast<double>(denominator) * static_cast<double>(nano));
  }();
  // With the 1/1 timebase the factor is 1e-9, so 1500000000 ticks give 1.5 seconds.
  return static_cast<double>(ticks) * factor;
}

double GXCommonGetMachAbsoluteTimeSeconds() { return GXCommonMachTimeToSeconds(GXCommonGetMachAbsoluteTime()); }

double GXCommonGetMachContinuousTimeSeconds() { return static_cast<double>(plat::Clock::bootNanoseconds()) / 1e9; }

double GXCommonGetKernelMonotonicClock() {
  // Whole seconds since boot, sleep included.
  const int64_t ns = plat::Clock::bootNanoseconds();
  // The fraction is dropped and replaced by the middle of the second: 12.0 and 12.9 both give
  // 12.5, at most half a second from the true value.
  return static_cast<double>(static_cast<uint32_t>(ns / 1000000000)) + 0.5;
}

double GXCommonGetCurrentReferenceTime() { return plat::Clock::referenceNow(); }

bool GXCommonGetReferenceTimeWithUncertainty(double& time, double& uncertainty) {
  // The kernel's clock discipline: an answer only while it is synchronised.
  struct timex tx {};
  // The zeroed structure has no mode bits set, so adjtimex only reads the clock state and changes
  // nothing.
  const int state = adjtimex(&tx);
  if (state < 0 || state == TIME_ERROR || (tx.status & STA_UNSYNC) != 0) return false;
  time = GXCommonGetCurrentReferenceTime();
  // maxerror is in microseconds: 250000 gives 0.25 seconds.
  uncertainty = static_cast<double>(tx.maxerror) / 1e6;
  return true;
}

double GXCommonGetReferenceTime(double fallback) {
  double time = 0;
  double uncertainty = 0;
  return GXCommonGetReferenceTimeWithUncertainty(time, uncertainty) ? time : fallback;
}

// ---- conversions ----

double GXCommonTimespecToAbsoluteTime(const struct timespec& time) {
  // Unix 978307200 s and 500000000 ns give 0.5, half a second past the reference epoch.
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9 -
         kGXCommonUnixToReferenceOffset;
}

void GXCommonGpsWeekFromGpsSeconds(uint32_t& week, uint32_t& millisecondsOfWeek, double gpsSeconds) {
  // A time before the GPS epoch (a clock never set) or NaN has no week and
  // gives the epoch itself.
  week = plat::saturatingCast<uint32_t>(gpsSeconds / kGXCommonSecondsPerWeek);
  millisecondsOfWeek =
      plat::saturatingCast<uint32_t>((gpsSeconds - static_cast<double>(week) * kGXCommonSecondsPerWeek) * 1000);
}

void GXCommonGpsWeekFromAbsoluteTime(uint32_t& week, uint32_t& millisecondsOfWeek, double referenceTime) {
  // The first offset moves the epoch from 2001 back to 1980; the leap seconds then turn UTC into
  // GPS time, which runs ahead of it.
  const double gps = referenceTime + kGXCommonGpsToReferenceOffset + GXCommonGetGpsUtcLeapSeconds();
  GXCommonGpsWeekFromGpsSeconds(week, millisecondsOfWeek, gps);
}

double GXCommonAbsoluteTimeFromGpsWeek(int64_t week, int64_t millisecondsOfWeek) {
  // The inverse of the conversion above, with both offsets subtracted. Week 1095 and 86400000 ms
  // make 662342400 s, which cancels the epoch offset and leaves minus the leap seconds.
  return static_cast<double>(week) * kGXCommonSecondsPerWeek + static_cast<double>(millisecondsOfWeek) / 1000.0 -
         kGXCommonGpsToReferenceOffset - GXCommonGetGpsUtcLeapSeconds();
}

double GXCommonAbsoluteTimeFromGpsMilliseconds(uint64_t gpsMilliseconds) {
  constexpr uint64_t kMillisecondsPerWeek = 1000ull * kGXCommonSecondsPerWeek;
  // Split in integers, so no millisecond is lost to rounding before the parts reach floating
  // point: 604800001 gives week 1 and 1 ms.
  return GXCommonAbsoluteTimeFromGpsWeek(static_cast<int64_t>(gpsMilliseconds / kMillisecondsPerWeek),
                                         static_cast<int64_t>(gpsMilliseconds % kMillisecondsPerWeek));
}

bool GXCommonHttpDateToAbsoluteTime(const std::string& text, double& referenceTime) {
  // strptime stops at a NUL, so text after an embedded one would go unnoticed; such input is
  // refused here.
  if (text.empty() || text.find('\0') != std::string::npos) return false;
  struct tm parts {};
  const char* rest = strptime(text.c_str(), "%a, %d %b %Y %T", &parts);
  if (rest == nullptr) return false;
  // The zone must name UTC; the conversion below never consults the local
  // zone, so the answer is the same wherever the machine is.
  if (std::strcmp(rest, " GMT") != 0 && std::strcmp(rest, " UTC") != 0) return false;
  parts.tm_isdst = 0;
  errno = 0;
  const time_t unix = timegm(&parts);
  // timegm signals failure with -1, which is also the value of the last second before 1970, so
  // that date is refused as well.
  if (unix == static_cast<time_t>(-1)) return false;
  // "Sun, 06 Nov 1994 08:49:37 GMT" is Unix 784111777 and becomes -194195423, negative because it
  // lies before 2001.
  referenceTime = static_cast<double>(unix) - kGXCommonUnixToReferenceOffset;
  return true;
}

int GXCommonGetTimeFromHttpHeaderAndRtt(const plat::ValueRef& headers, double roundTripTime,
                                        double& referenceTime) {
  if (!headers || !headers->is(plat::Kind::Dictionary)) return 0;
  // Field names are case-blind, and over HTTP/2 they arrive in lower case.
  plat::ValueRef date;
  // Compares each name because a direct lookup would depend on case. The first match decides: if
  // its value is not a string, no later field is tried.
  for (const auto& [name, value] : headers->entries()) {
    if (strcasecmp(name.c_str(), "Date") == 0) {
      date = value;
      break;
    }
  }
  if (!date || !date->is(plat::Kind::String)) return 0;
  double parsed = 0;
  if (!GXCommonHttpDateToAbsoluteTime(date->str(), parsed)) return 0;
  // The server's date is taken as half a round trip old on arrival: a round trip of 0.4 s adds 0.2
  // s.
  const double half = roundTripTime < 0 ? 0 : roundTripTime * 0.5;
  referenceTime = parsed + half;
  GXLOG("Generic", kGXLogStatus,
        "http date string is converted to timestamp %.3f and adjusted to %.3f by %.3fs RTT (%.3fs diff from "
        "systime)\n",
        parsed, referenceTime, roundTripTime, GXCommonGetCurrentReferenceTime() - referenceTime);
  return 1;
}

// ---- date strings for logs ----

namespace {

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// 6 November 1994 gives "11/6/94", "Nov 6, 1994", "November 6, 1994" and "Sunday, November 6,
// 1994" from Short to Full. Other styles, None included, give an empty string, which the caller
// takes as no date part.
std::string formatDate(int style, const struct tm& t) {
  char text[96];
  const int year = t.tm_year + 1900;
  switch (style) {
    case kGXCommonDateStyleShort:
      std::snprintf(text, sizeof(text), "%d/%d/%02d", t.tm_mon + 1, t.tm_mday, year % 100);
      break;
    case kGXCommonDateStyleMedium:
      std::snprintf(text, sizeof(text), "%.3s %d, %d", kMonths[t.tm_mon], t.tm_mday, year);
      break;
    case kGXCommonDateStyleLong:
      std::snprintf(text, sizeof(text), "%s %d, %d", kMonths[t.tm_mon], t.tm_mday, year);
      break;
    case kGXCommonDateStyleFull:
      std::snprintf(text, sizeof(text), "%s, %s %d, %d", kWeekdays[t.tm_wday], kMonths[t.tm_mon], t.tm_mday, year);
      break;
    default:
      return {};
  }
  return text;
}

std::string formatTime(int style, const struct tm& t) {
  if (style < kGXCommonDateStyleShort || style > kGXCommonDateStyleFull) return {};
  char text[96];
  // Twelve-hour clock: hours 0 and 12 both print as 12, told apart by AM and PM, and 13 prints as
  // 1.
  const int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
  const char* half = t.tm_hour < 12 ? "AM" : "PM";
  if (style == kGXCommonDateStyleShort) {
    std::snprintf(text, sizeof(text), "%d:%02d %s", hour, t.tm_min, half);
  } else if (style == kGXCommonDateStyleMedium) {
    std::snprintf(text, sizeof(text), "%d:%02d:%02d %s", hour, t.tm_min, t.tm_sec, half);
  } else {
    // Long and Full print the same text; the zone name is left out when the C library gives none.
    std::snprintf(text, sizeof(text), "%d:%02d:%02d %s %s", hour, t.tm_min, t.tm_sec, half,
                  t.tm_zone ? t.tm_zone : "");
  }
  return text;
}

std::string secondsText(double referenceTime) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.3f", referenceTime);
  return text;
}

}  // namespace

std::string GXCommonCopyDateStringWithFormatter(const GXCommonDateFormatter* formatter, double referenceTime) {
  if (formatter == nullptr || !std::isfinite(referenceTime)) return secondsText(referenceTime);
  // Rounds down rather than towards zero, so a fraction of a second before 1970 falls in the
  // second it belongs to. The range test below must precede the cast to time_t, which is undefined
  // for values that do not fit.
  const double unix = std::floor(referenceTime + kGXCommonUnixToReferenceOffset);
  // Far outside any calendar the C library handles.
  if (std::fabs(unix) > 1e15) return secondsText(referenceTime);
  const time_t seconds = static_cast<time_t>(unix);
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return secondsText(referenceTime);
  const std::string date = formatDate(formatter->dateStyle, local);
  const std::string time = formatTime(formatter->timeStyle, local);
  if (date.empty() && time.empty()) return secondsText(referenceTime);
  if (date.empty()) return time;
  if (time.empty()) return date;
  // The date style alone picks the joiner: Long and Full give "November 6, 1994 at 8:49 AM", the
  // shorter ones "11/6/94, 8:49 AM".
  const bool longForm = formatter->dateStyle >= kGXCommonDateStyleLong;
  return date + (longForm ? " at " : ", ") + time;
}

std::string GXCommonCopyDateString(int dateStyle, int timeStyle, double referenceTime) {
  const GXCommonDateFormatter formatter{dateStyle, timeStyle};
  return GXCommonCopyDateStringWithFormatter(&formatter, referenceTime);
}

std::string GXCommonCopyLongDateString(double referenceTime) {
  static const GXCommonDateFormatter formatter{kGXCommonDateStyleLong, kGXCommonDateStyleLong};
  return GXCommonCopyDateStringWithFormatter(&formatter, referenceTime);
}

std::string GXCommonCopyShortDateString(double referenceTime) {
  static const GXCommonDateFormatter formatter{kGXCommonDateStyleShort, kGXCommonDateStyleShort};
  return GXCommonCopyDateStringWithFormatter(&formatter, referenceTime);
}

// ---- back-off ----

double GXCommonRandomJitter(int attemptCount, double base, int maxExponent) {
  int exponent = attemptCount < maxExponent ? attemptCount : maxExponent;
  // A negative count would make the power a fraction of the base delay, so it counts as zero and x
  // is 1.
  if (exponent < 0) exponent = 0;
  const double x = std::pow(base, exponent);
  // random() reaches at most 2147483647, so r runs from 0 to 1 inclusive. With base 2, attempt 3
  // and a limit of 5, x is 8 and the result lies between 8 and 16; from attempt 5 on it stays
  // between 32 and 64.
  const double r = static_cast<double>(random()) / 2147483647.0;
  return x + x * r;
}

// GXCommonTime: the time, timer and run-loop functions that services share.
//
// - The daemon's run loop: the program entry records the main thread's run
//   loop once (GXCommonSetRunLoop) before any service starts; every component
//   that puts timers, sources or fd watches on the daemon's main loop asks
//   for it with GXCommonGetRunLoop. Written once on the main thread, then only
//   read (from any thread).
// - Run-loop timers with absolute fire dates in reference time ("never" =
//   the largest double), armed robustly against a clock that jumps or a
//   thread that is descheduled while arming.
// - Clocks: a monotonic tick counter that stops in sleep, whole seconds since
//   boot, and the network-disciplined wall clock with its uncertainty.
// - Conversions between reference time (seconds since 2001-01-01 00:00:00
//   UTC; Unix time = reference time + 978307200), GPS week / milliseconds and
//   HTTP dates; date strings for logs; the randomised retry back-off.
//
// All functions are thread-safe except where noted; cached values (the tick
// factor, the two log date formatters) are computed on first use.
//
//   GXCommonSetRunLoop(&plat::RunLoop::main());          // at start-up
//   auto timer = plat::RunLoopTimer::create(plat::RunLoopTimer::kNever, 0, onTimer);
//   GXCommonGetRunLoop()->addTimer(timer);
//   GXCommonSetTimerNowPlusDelay(timer, 30.0);
//
//   double t = 0;
//   if (GXCommonHttpDateToAbsoluteTime("Sun, 06 Nov 1994 08:49:37 GMT", t)) { ... }
#pragma once

#include <time.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/value/Value.h"

// ---- the daemon's run loop ----

// Stores the handle. Storing a different handle after one was set is
// reported as an error, storing the same one again as a warning; both store.
void GXCommonSetRunLoop(plat::RunLoop* runLoop);
// The stored handle; reports an error and returns null when none is stored.
plat::RunLoop* GXCommonGetRunLoop();
bool GXCommonHasRunLoop();

// ---- run-loop timers ----

using GXCommonRunLoopTimerCallback = std::function<void(plat::RunLoopTimer& timer, void* context)>;

// Next fire date = now + delay, re-tried (at most 4 attempts) while reading
// the clock around the arming shows a step of more than 0.1 s or backwards.
void GXCommonSetTimerNowPlusDelay(const std::shared_ptr<plat::RunLoopTimer>& timer, double delay);
// Next fire date = the largest double: never.
void GXCommonSetTimerNever(const std::shared_ptr<plat::RunLoopTimer>& timer);
// A new repeating timer, first fire now + interval, made with the same
// re-try; the caller adds it to a run loop. `callback` receives `context`.
std::shared_ptr<plat::RunLoopTimer> GXCommonCreateIntervalRunLoopTimer(double interval, void* context,
                                                                        GXCommonRunLoopTimerCallback callback);

// The re-try under both timer operations: reads `clock` (before), calls
// `arm(before)`, reads it again, and repeats while the two readings differ by
// more than 0.1 s or go backwards, at most 4 times, logging "Timer set loop"
// at STATUS before each repeat (as `function`). Returns the attempts made.
int GXCommonArmWithRetry(const std::function<double()>& clock, const std::function<void(double before)>& arm,
                         double delay, const char* function);

// ---- clocks ----

// The monotonic tick counter (stops while the machine sleeps).
uint64_t GXCommonGetMachAbsoluteTime();
// ticks * numerator / (denominator * 10^9) of the tick timebase.
double GXCommonMachTimeToSeconds(uint64_t ticks);
double GXCommonGetMachAbsoluteTimeSeconds();
// The machine clock that keeps counting while the machine sleeps, in seconds
// (the boot-time clock).
double GXCommonGetMachContinuousTimeSeconds();
// Whole seconds since boot + 0.5; -1 on failure.
double GXCommonGetKernelMonotonicClock();
// The disciplined wall clock's reference time, or `fallback` when the clock
// is not synchronised.
double GXCommonGetReferenceTime(double fallback);
// The same with its uncertainty in seconds; false (outs untouched) when the
// clock is not synchronised.
bool GXCommonGetReferenceTimeWithUncertainty(double& time, double& uncertainty);
// The wall clock's reference time, whatever its discipline.
double GXCommonGetCurrentReferenceTime();

// ---- conversions ----

inline constexpr double kGXCommonUnixToReferenceOffset = 978307200.0;
// Seconds from the GPS epoch (1980-01-06 00:00:00) to the reference epoch.
inline constexpr double kGXCommonGpsToReferenceOffset = 662342400.0;
inline constexpr uint32_t kGXCommonSecondsPerWeek = 604800;

double GXCommonTimespecToAbsoluteTime(const struct timespec& time);

// Reference time -> GPS week and milliseconds of week (GPS runs ahead of UTC
// by the leap seconds, GXCommonGetGpsUtcLeapSeconds of GXCommonGpsTime.h).
void GXCommonGpsWeekFromAbsoluteTime(uint32_t& week, uint32_t& millisecondsOfWeek, double referenceTime);
// GPS seconds -> week and milliseconds of week.
void GXCommonGpsWeekFromGpsSeconds(uint32_t& week, uint32_t& millisecondsOfWeek, double gpsSeconds);
// Signed: a time just before a week's start may come as that week and a
// negative millisecond count.
double GXCommonAbsoluteTimeFromGpsWeek(int64_t week, int64_t millisecondsOfWeek);
double GXCommonAbsoluteTimeFromGpsMilliseconds(uint64_t gpsMilliseconds);

// An RFC 1123 date ("Sun, 06 Nov 1994 08:49:37 GMT") -> reference time; the
// result does not depend on the process's time zone. False for any other
// text (`referenceTime` is then unspecified).
bool GXCommonHttpDateToAbsoluteTime(const std::string& text, double& referenceTime);
// The "Date" field of a dictionary of HTTP response header fields, moved on
// by half the round-trip time (nothing for a negative one): 1, or 0 when the
// field is absent or not a date.
int GXCommonGetTimeFromHttpHeaderAndRtt(const plat::ValueRef& headers, double roundTripTime,
                                        double& referenceTime);

// ---- date strings for logs ----

// Date-formatter styles.
enum GXCommonDateStyle : int {
  kGXCommonDateStyleNone = 0,
  kGXCommonDateStyleShort = 1,
  kGXCommonDateStyleMedium = 2,
  kGXCommonDateStyleLong = 3,
  kGXCommonDateStyleFull = 4,
};

// An "en_US" formatter of the local time zone with a date and a time style.
struct GXCommonDateFormatter {
  int dateStyle = kGXCommonDateStyleNone;
  int timeStyle = kGXCommonDateStyleNone;
};

std::string GXCommonCopyDateString(int dateStyle, int timeStyle, double referenceTime);
// The formatter's text, or "%.3f" of the time without a formatter.
std::string GXCommonCopyDateStringWithFormatter(const GXCommonDateFormatter* formatter, double referenceTime);
std::string GXCommonCopyLongDateString(double referenceTime);
std::string GXCommonCopyShortDateString(double referenceTime);

// ---- back-off ----

// x = base^min(max(attempts, 0), maxExponent); x plus up to 100 % of x at
// random. Uses the C library's shared random().
double GXCommonRandomJitter(int attemptCount, double base, int maxExponent);

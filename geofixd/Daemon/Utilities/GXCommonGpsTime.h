// GXCommon GPS time values kept with the daemon cache.
//
// The GPS-UTC leap-second count is 17 unless the daemon cache holds a valid
// "gpsUtcLeapSeconds" (1 to 36: at least 1 and within 19 of 17). The cache is
// read once, on the first call of the getter (safe under concurrent first
// calls); the setter stores a valid count in the cache and makes it the answer
// from then on, and ignores any other value. Thread-safe.
//
//   int leap = GXCommonGetGpsUtcLeapSeconds();          // 17, or the stored count
//   GXCommonSetGpsUtcLeapSeconds(18);
//   int s = GXCommonGetSecondsSinceTimeOfDay(23, 59, 50.0, 10.0);   // 20
#pragma once

int GXCommonGetGpsUtcLeapSeconds();
void GXCommonSetGpsUtcLeapSeconds(int seconds);

// The seconds from the time of day hours:minutes:seconds to the time of day of
// `time` (days begin at multiples of 86400): (time mod 86400) - (h*3600 + m*60
// + s), plus 86400 when negative, cut toward zero.
int GXCommonGetSecondsSinceTimeOfDay(unsigned hours, unsigned minutes, double seconds, double time);

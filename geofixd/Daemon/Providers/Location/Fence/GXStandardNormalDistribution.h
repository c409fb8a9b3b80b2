// GXStandardNormalDistribution: the two-sided tail probability of the
// standard normal distribution, P(|Z| >= x), read from a table at steps of
// 0.02 (x truncated to the step below, no interpolation): 1 at 0, 0 beyond 5,
// -1 (an error to callers) for a negative argument or NaN. Pure; any thread.
//
//   double p = GXStandardNormalDistribution(1.0);   // 0.3173105078629141
//   if (p < 0) GXLOG_ERROR("bad GXStandardNormalDistribution(%lf) = %lf\n", x, p);
#pragma once

double GXStandardNormalDistribution(double x);

// Small motion functions that the pressure and calorie models call: a clamp
// between two bounds given in either order, and the metabolic equivalent of
// an exercise intensity.
//
// Single precision throughout; pure functions, safe on any thread.
//
//   float median = clampBetween(latest, previous, older);   // median of three
//   float mets = metsFromIntensity(30.f);                   // 5.6
#pragma once

// v limited to the closed interval between a and b, whichever is larger:
// the median of the three. A v that is not a number comes back unchanged.
float clampBetween(float v, float a, float b);

// 0 below 18, 4.8 below 24, 5.6 below 50, otherwise (also for a value that
// is not a number) 6.3.
float metsFromIntensity(float intensity);

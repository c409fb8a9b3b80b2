// GXKestrelmetryNotifier: what client sessions ask of the calorie estimator
// ("GXKestrelmetryNotifier").
//
// The estimator does not run on this device yet: it answers unavailable, so
// the calorie messages answer 104 to entitled clients and nothing is ever
// published. The fitness subsystem fills this in with the service itself.
//
//   if (!GXKestrelmetryNotifier::isAvailable()) reply 104;
#pragma once

class GXKestrelmetryNotifier {
 public:
  // Whether the calorie service is enabled.
  static bool isAvailable() { return false; }
};

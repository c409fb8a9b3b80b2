// GXStepCountNotifier: what client sessions ask of the step-count service
// ("GXStepCountNotifier", notifications in GXStepCountNotifier_Type).
//
// The service does not run on this device yet: step counting, floor counting
// and pace and cadence are unavailable, so sessions answer 104 and never
// register. The pedometer subsystem fills this in with the service itself.
//
//   if (!GXStepCountNotifier::isAvailable()) reply 104;
#pragma once

class GXStepCountNotifier {
 public:
  // The notifier exists, else whether the platform counts steps.
  static bool isAvailable() { return false; }
  // Step counting available and the sensors count floors.
  static bool isFloorCountingAvailable() { return isAvailable() && false; }
  // Step counting available and the sensors report pace and cadence.
  static bool isPaceAndCadenceAvailable() { return isAvailable() && false; }
};

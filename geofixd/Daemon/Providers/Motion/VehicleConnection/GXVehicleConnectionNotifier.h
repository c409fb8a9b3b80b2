// GXVehicleConnectionNotifier: what client sessions ask of the vehicle
// connection service ("GXVehicleConnectionNotifier").
//
// The service does not run on this device yet: there is never a recorded
// connection, so the most-recent query answers 109. The motion context
// subsystem fills this in with the service itself.
//
//   double start = 0, end = 0;
//   if (!GXVehicleConnectionNotifier::getMostRecentVehicleConnection(start, end)) reply 109;
#pragma once

class GXVehicleConnectionNotifier {
 public:
  // The start and end time of the most recent connection; false when there
  // is none.
  static bool getMostRecentVehicleConnection(double& /*start*/, double& /*end*/) { return false; }
};

// GXSedentaryTimerNotifier: what client sessions ask of the sedentary timer
// ("GXSedentaryTimerNotifier").
//
// The timer is not supported on this device yet: sessions answer 109 to
// entitled clients and never register. The fitness subsystem fills this in
// with the service itself.
//
//   if (!GXSedentaryTimerNotifier::isAvailable()) reply 109;
#pragma once

class GXSedentaryTimerNotifier {
 public:
  // Whether the sedentary timer is supported.
  static bool isAvailable() { return false; }
};

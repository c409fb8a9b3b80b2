// GXEmergencyController: the emergency call state, for now only its
// enumeration; the controller itself comes with the emergency providers.
#pragma once

#include <cstdint>

class GXEmergencyController {
 public:
  // 0: no emergency; 1, 2 and 3 are emergency states.
  enum EmergencyState_t : int32_t {
    kEmergencyStateNone = 0,
    kEmergencyState1 = 1,
    kEmergencyState2 = 2,
    kEmergencyState3 = 3,
  };
};

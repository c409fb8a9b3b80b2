// GXMotionTypeCommandConfigure: the coprocessor's configuration command as
// it goes on the wire (21 bytes, packed little-endian). Every driver keeps
// one and sends it whole; the flags mean what the firmware makes of them.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct GXMotionTypeCommandConfigure {
  uint8_t code = 6;
  uint8_t enableActivity = 0;
  uint8_t enableStepCounting = 0;
  uint8_t activityForceCodeTransition = 0;
  uint8_t stepCountingForceCodeTransition = 0;
  uint8_t enableThreshold = 0;
  uint8_t enableImpulse = 0;
  uint8_t enableOnBodyDetection = 0;
  uint8_t stickyIsp = 0;
  uint8_t ispMode = 0;  // 0 to 3
  int8_t logLevel = 0;  // -1 while the daemon does not log at "STATUS"
  uint16_t proactiveRevisitTime = 0;  // s
  float predictionInterval = 0;       // s
  uint8_t disableDynamicBias = 0;
  uint8_t enableCoarseElevation = 0;
  uint8_t enableUrgentCal = 0;
  uint8_t startFlag = 0;  // 1 when sent while starting the coprocessor
};
#pragma pack(pop)

static_assert(sizeof(GXMotionTypeCommandConfigure) == 21);

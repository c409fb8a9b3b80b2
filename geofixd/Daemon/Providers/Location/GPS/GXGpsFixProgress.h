// GXGpsFixProgress: while a receiver searches for or holds a fix, how open
// the sky is (an environment class from the tracked satellites' C/N0) and
// how likely a fix is (a probability that decays while none comes).
//
// Its owner (a concrete receiver) fills `satellites`, sets the environment
// and its time, marks the start and each fix, and reads the results. Times
// are the daemon's absolute time (GXCommonGetCurrentReferenceTime). Not
// thread-safe.
//
//   GXGpsFixProgress progress;
//   progress.markStart();
//   progress.satellites[0] = {12, 38, {}};
//   progress.environment = progress.classifyEnvironment();
//   progress.environmentTime = now;
//   double p = progress.getFixProbability();
#pragma once

#include <cstdint>

class GXGpsFixProgress {
 public:
  enum Environment : uint32_t {
    kEnvUnknown = 0,
    kEnvOutdoor = 1,
    kEnvUrban = 2,
    kEnvIndoor = 3,
    kEnvDeepIndoor = 4,
    kEnvBlocked = 5,
  };
  struct Satellite {
    uint16_t svid = 0;  // 0: an empty entry
    int16_t cno = 0;    // dB-Hz
    uint8_t owner[12] = {};
  };
  static constexpr int kSatellites = 15;

  virtual ~GXGpsFixProgress() = default;
  virtual int classifyEnvironment();
  virtual double getFixProbability();
  virtual void markStart();
  virtual void reset();
  virtual uint32_t getEnvironment();
  virtual void hasAiding(bool a, bool b);
  virtual void markFix();
  virtual void stats();

  static const char* environmentName(uint32_t environment);

  double lastFixTime = -1;
  double startTime = -1;
  bool aidingA = false;
  bool aidingB = false;
  double environmentTime = 0;
  uint32_t environment = kEnvUnknown;
  int32_t satelliteCount = 0;
  int32_t meanSignal = 0;
  int32_t maxSignal = 0;
  Satellite satellites[kSatellites] = {};
};

// GXGllRequestMgr: the daemon's requestor inside the GNSS engine. The engine
// registers it through ZarvoRequestorRegistration and drives it through the
// handler table: create (the manager), config (one "GX-" pair), start (with
// the engine handle), event (after each kick) and destroy. It owns up to
// seven requests, made from configuration and registered and started when
// the engine starts, and freed when they stop.
//
// Its rule: nothing is pushed into the engine from a daemon thread. The
// daemon-side setters store their data under the manager's lock, mark it
// pending and kick the engine (GpsHalKickGll); the engine's event entry
// pushes everything pending on the engine's own thread.
//
// Contract: one recursive lock ("GLLRequestMutex") covers every field; the
// engine calls the table entries on its threads, the setters come from any
// thread. One manager per process, never destroyed while it runs.
//
//   GXGllRequestMgr::instance()->setTimeAiding(week, towSeconds);   // pushed at the next event
#pragma once

#include <cstdint>

#include "platform/gnssengine/Gll.h"

class BasicMutex;
class GXGllRequest;

// The engine's registration of its requestor: a non-zero flag does nothing.
void ZarvoRequestorRegistration(GpsHalConfig* config, GlcReqMgrHandler* table, uint16_t flag);
// The engine's assertion: an error report, nothing else.
void ZarvoGllAssertCallback();

class GXGllRequestMgr {
 public:
  enum GllStopType : int32_t { kStopNone = 0, kStopExit = 1, kStopAbort = 2 };
  enum State : int32_t { kIdle = 0, kRunning = 1, kStopped = 2 };
  static constexpr int kMaxRequests = 7;
  static constexpr uint64_t kEventMask = 0x7FFFFF;

  static GXGllRequestMgr* instance();
  ~GXGllRequestMgr();

  // Table entries.
  static void CbReqMgrDestroy(GlAppReqHdlr* handler, void* context);
  void handleConfig(const char* key, const char* value);
  void startRequests(GlEngine* engine);
  void handleEvent(void* context, const GPSCTRL_EVENT* event);

  // Request bookkeeping (under the lock).
  GXGllRequest* createRequestByType(GlctRequestType type);
  bool freeRequestByPtr(GXGllRequest* request);
  GXGllRequest* addRequest(GXGllRequest* request);
  GXGllRequest* findRequestByType(GlctRequestType type);
  void freeAllRequests();
  void stopAllRequests();
  void resetEngineState();

  // Daemon side.
  void setLocationAssistance(double latitude, double longitude, double altitude, double horizontalUnc,
                             double verticalUnc, unsigned long age);
  void setLocationAssistance(const GL_ASS_POS_QUAL* position, unsigned long age);
  void setTimeAiding(int week, double towSeconds);
  void setTimeAiding(const GL_REF_TIME* time);
  void setTcxoAiding(int offset, int range);
  void setEphemerisAssistance(const GlUncmprsdEph* eph);
  void setAlmanacAssistance(const GlAlmanac* alm);
  void setGyroData(const GL_EXT_SENS_DATA* data);
  void setAccelerometerData(const GL_EXT_SENS_DATA* data);
  void setMotionState(const GL_EXT_SENS_DATA* data);
  void setTurnState(const GL_EXT_SENS_DATA* data);
  void setMountState(const GL_EXT_SENS_DATA* data);
  void setZephraAltitudeOnlyAssistance(const GL_EXT_SENS_DATA* data);
  void setZephraVodeduzuZata(const GL_EXT_SENS_DATA* data, double timestamp);
  void setAirplaneMode(bool on);
  void stopLocationManager(GllStopType type);
  void requestNvMemWrite();
  void requestLtoReread();
  void setLtoDisabled(int disabled);
  void setLowPowerMode(bool on);
  void setExitAfterStop(bool on);
  void setNvramIgnoreFlags(uint64_t mask);
  void setStartOption(uint64_t option);
  bool isEngineRunning();
  void handleEngineReset();

  // For tests and tools: the state, the reference position and the flags.
  int32_t getState();
  GL_ASS_POS_QUAL getReferencePosition();
  uint8_t getPositionFlags();
  int getRequestCount();

 private:
  GXGllRequestMgr();

  // A sensor slot: up to three records, its flags, and for the Zephra
  // location the time it was stored.
  struct SensorSlot {
    GL_EXT_SENS_DATA records[3];
    uint8_t flags = 0;
  };
  void storeSensor(SensorSlot& slot, const GL_EXT_SENS_DATA* data, uint16_t dimension, const char* overwriting);

  void provideTimeAiding();
  void provideLocationAssitance(const GL_ASS_POS_QUAL& position, unsigned long age);
  void provideExtSensorData(const GL_EXT_SENS_DATA* records, uint16_t dimension);
  void provideNvramIgnoreFlags(uint64_t mask);
  void provideEphemerisAssistance();
  void provideAlmanacAssistance();
  void provideAirplaneMode();
  void provideTcxoAiding(int32_t offset, int32_t range);
  void provideLto();
  void provideNvMemWrite();
  void stopGLL(GllStopType type);
  void processPendingActions();
  void kick();

  BasicMutex* fLock;
  GXGllRequest* fRequests[kMaxRequests] = {};
  int32_t fRequestCount = 0;
  GlEngine* fEngine = nullptr;
  GL_REF_TIME fRefTime{};
  GL_ASS_POS_QUAL fRefPosition{};
  uint64_t fPositionAge = 0;
  uint8_t fPositionFlags = 0;
  uint8_t fTimeFlags = 0;
  bool fUseSystemTime = false;
  GllStopType fStopType = kStopNone;
  int32_t fState = kIdle;
  uint64_t fNvramIgnoreMask = 0;
  int32_t fTcxoOffset = 0;
  int32_t fTcxoRange = 2000;
  uint8_t fTcxoFlags = 0;
  uint64_t fStartOption = 0;
  GlUncmprsdEph fEphemeris[32];
  uint64_t fEphemerisPending = 0;
  GlAlmanac fAlmanac[32];
  uint64_t fAlmanacPending = 0;
  SensorSlot fGyro, fAccel, fMotion, fTurn, fMount, fZephra, fAltitudeOnly;
  double fZephraTime = -1.0;
  bool fNvMemWritePending = false;
  bool fLowPowerMode = false;
  bool fLtoRereadPending = false;
  bool fExitAfterStop = false;
  bool fAirplaneMode = false;
  bool fAirplaneModePending = false;
};

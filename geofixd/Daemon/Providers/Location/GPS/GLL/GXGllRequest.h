// GXGllRequest: one standing request placed with the GNSS engine, the base of
// the seven kinds (periodic and one-shot fixes, measurements, CNTIN, timer,
// aiding data, GPS data). It wraps the engine's GlctRequest record, keeps the
// request's parameters and validates changes to them, starts and stops the
// engine request through the veneer and receives the engine's callbacks for
// it (static dispatchers find the object through the record's context).
//
// States: 0 new, 1 registered, 2 ready (setEngineAndRegister), 3 started and
// 4 stopped (the engine's callbacks). A setter that changes a started
// request stops it and marks a restart: its stopped callback forgets the
// engine request and makes the request new again, so the manager registers
// and starts it with a fresh record at its next event.
//
// Contract: no lock of its own; the manager calls it under the manager's lock
// from the engine's callbacks, and the engine calls the dispatchers on its
// thread. The engine owns the GlctRequest records.
//
//   GXGllRequest* r = GXGllRequest::FactoryConstructor(nullptr, GLCT_REQ_FIX_PERIODIC);
//   r->setEngineAndRegister(engine);   // state 2, "PERIODIC REQUEST: 1000 399 -1 -1"
//   r->start();
#pragma once

#include <cstdint>

#include "platform/gnssengine/Gll.h"

class GXGllRequest {
 public:
  enum State : int32_t { kNew = 0, kRegistered = 1, kReady = 2, kStarted = 3, kStopped = 4 };

  // A new request of the type, registered at once with a non-null engine;
  // null (and an error report) for an unknown type.
  static GXGllRequest* FactoryConstructor(GlEngine* engine, GlctRequestType type);
  virtual ~GXGllRequest();

  virtual bool setEngineAndRegister(GlEngine* engine);
  virtual void onStarted() {}
  virtual void onStopped();
  virtual void onNmea(const char* sentence, uint16_t length);
  virtual void onFix(const GL_FIX_STATUS*) {}
  virtual void onMeas(const GL_RES_MEAS*) {}
  virtual void onCntIn(GL_CNTIN_STATUS, double, double) {}
  // Notifications no engine callback reaches.
  virtual void onNotify1() {}
  virtual void onNotify2() {}
  virtual void onNotify3() {}
  virtual void onTimer() {}
  virtual void onNotify4() {}
  virtual void onAidingRequest(const GlAidRequest*) {}
  virtual void onGpsData(GL_GPS_DATA, const void*) {}

  // The engine's result in the ready state; otherwise an error report and 0.
  int start();
  void stop();

  void setTimeout(int64_t timeout);
  void setGsvRate(int16_t rate);
  void setNmeaEnabled(int value);
  void setFixLogging(bool on) { fFixLogging = on; }

  GlctRequestType getType() const { return fType; }
  int32_t getState() const { return fState; }
  int64_t getTimeout() const { return fTimeout; }
  int16_t getGsvRate() const { return fGsvRate; }
  GlctRequest* getEngineRequest() const { return fRequest; }
  bool restartPending() const { return fRestart; }

  static void logFixData(const GL_FIX_STATUS* fix);
  static void logAssistData(const GlAidRequest* request);
  static void logEphemerisRecord(const GlUncmprsdEph* eph);
  static void logScaledEphemerisRecord(const GlUncmprsdEph* eph);
  static void logAlmanacRecord(const GlAlmanac* alm);
  static void logTimeRecord(const GL_TIME* time);
  static void logPosQual(const GL_ASS_POS_QUAL* pos);
  static void logIonoAsist(const GL_IONO_MODEL* iono);
  static void logUTCModel(const GL_UTC_MODEL* utc);

 protected:
  GXGllRequest(GlEngine* engine, GlctRequestType type);

  // The setters' pattern for the engine record's field once v is stored:
  // written at once when ready; when started and different, a restart.
  template <class Field, class V>
  void applyToRecord(Field GlctRequest::*field, V v) {
    if (!fRequest) return;
    if (fState == kReady) {
      fRequest->*field = Field(v);
    } else if (fState == kStarted && fRequest->*field != Field(v)) {
      fRequest->*field = Field(v);
      fRestart = true;
      stop();
    }
  }

  GlEngine* fEngine = nullptr;
  GlctRequestType fType;
  int32_t fState = kNew;
  int32_t fNmea = 0;
  int64_t fTimeout = -1;
  int16_t fGsvRate = 0;
  bool fFixLogging = true;
  GlctRequest* fRequest = nullptr;
  bool fRestart = false;

 protected:
  static void dispatchFix(void* context, const GL_FIX_STATUS* fix);
  static void dispatchMeas(void* context, const GL_RES_MEAS* meas);
  static void dispatchCntIn(void* context, GL_CNTIN_STATUS status, double offset, double unc);
  static void dispatchAidRequest(void* context, const GlAidRequest* request);
  static void dispatchGpsData(void* context, GL_GPS_DATA kind, const void* data);

 private:
  static void dispatchStarted(void* context);
  static void dispatchStopped(void* context);
  static void dispatchNmea(void* context, const char* sentence, uint16_t length);
  static void dispatchTimer(void* context);
};

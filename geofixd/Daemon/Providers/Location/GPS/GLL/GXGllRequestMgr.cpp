#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestMgr.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequest.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestOneShot.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestPeriodic.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestTimer.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllVeneer.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsUtilities.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

#define MGR_LOG(...) GXLOG("Generic", kGXLogStatus, __VA_ARGS__)
#define MGR_LOG_PRIVATE(...)                                                        \
  do {                                                                              \
    if (GXLogIsEnabled("Generic", kGXLogStatus))                                    \
      GXLogPrint("Generic", true, kGXLogStatus, __PRETTY_FUNCTION__, __VA_ARGS__);  \
  } while (0)

namespace {

using Guard = std::lock_guard<BasicMutex>;

GXGllVeneer* veneer() { return GXGllVeneer::instance(); }

GlAppReqHdlr* tableCreate(GpsHalConfig*) { return GXGllRequestMgr::instance(); }
void tableConfig(GlAppReqHdlr* handler, const char* key, const char* value) {
  if (handler && key && value) static_cast<GXGllRequestMgr*>(handler)->handleConfig(key, value);
}
void tableStart(GlAppReqHdlr* handler, GlEngine* engine) {
  if (handler) static_cast<GXGllRequestMgr*>(handler)->startRequests(engine);
}
void tableEvent(GlAppReqHdlr* handler, void* context, const GPSCTRL_EVENT* event) {
  if (handler) static_cast<GXGllRequestMgr*>(handler)->handleEvent(context, event);
}

// A leading decimal integer after optional blanks and sign; 0 when none.
long long leadingInteger(const char* text) { return std::strtoll(text, nullptr, 10); }

}  // namespace

void ZarvoRequestorRegistration(GpsHalConfig*, GlcReqMgrHandler* table, uint16_t flag) {
  if (flag != 0 || !table) return;
  MGR_LOG("GLL VER_API: %d CHANGELIST: %d\n", 2, 104550);
  table->create = &tableCreate;
  table->destroy = &GXGllRequestMgr::CbReqMgrDestroy;
  table->config = &tableConfig;
  table->start = &tableStart;
  table->eventMask = GXGllRequestMgr::kEventMask;
  table->event = &tableEvent;
}

void ZarvoGllAssertCallback() { GXLOG_ERROR("GLL assertion.\n"); }

GXGllRequestMgr* GXGllRequestMgr::instance() {
  static GXGllRequestMgr* manager = new GXGllRequestMgr();
  return manager;
}

GXGllRequestMgr::GXGllRequestMgr() : fLock(new BasicMutex("GLLRequestMutex", true, true)) {}

GXGllRequestMgr::~GXGllRequestMgr() {
  if (this != instance()) GXLOG_ERROR("fThis pointer not equal to this!\n");
  freeAllRequests();
  delete fLock;
}

void GXGllRequestMgr::kick() {
  if (GXGllVeneer* v = veneer()) v->GpsHalKickGll();
}

// ---- Table entries ----------------------------------------------------------

void GXGllRequestMgr::CbReqMgrDestroy(GlAppReqHdlr* handler, void*) {
  MGR_LOG("callback destroy: %p\n", handler);
  instance()->resetEngineState();
}

void GXGllRequestMgr::handleConfig(const char* key, const char* value) {
  Guard guard(*fLock);
  MGR_LOG("config input: %s %s\n", key, value);
  const std::string_view k(key);
  const long long n = leadingInteger(value);
  auto report = [&] { MGR_LOG("Error handling configuration %s\n", key); };
  auto asInt = [](long long v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int(v); };
  auto decimal = [&](double& out) {
    out = std::strtod(value, nullptr);
    return std::isfinite(out);
  };
  auto periodic = [&](bool create) -> GXGllRequestPeriodic* {
    GXGllRequest* r = findRequestByType(GLCT_REQ_FIX_PERIODIC);
    if (!r && create) r = createRequestByType(GLCT_REQ_FIX_PERIODIC);
    return static_cast<GXGllRequestPeriodic*>(r);
  };
  auto timer = [&]() -> GXGllRequestTimer* {
    GXGllRequest* r = findRequestByType(GLCT_REQ_TIMER);
    if (!r) r = createRequestByType(GLCT_REQ_TIMER);
    return static_cast<GXGllRequestTimer*>(r);
  };
  auto oneShot = [&] { return static_cast<GXGllRequestOneShot*>(findRequestByType(GLCT_REQ_FIX_ONESHOT)); };
  auto createUnlessPresent = [&](GlctRequestType type) {
    if (n >= 1 && !findRequestByType(type)) createRequestByType(type);
  };

  if (k == "GX-nmea-enable") {
    GXGllRequest* one = findRequestByType(GLCT_REQ_FIX_ONESHOT);
    GXGllRequest* per = findRequestByType(GLCT_REQ_FIX_PERIODIC);
    if (one) one->setNmeaEnabled(asInt(n));
    if (per) per->setNmeaEnabled(asInt(n));
    if (!one && !per) report();
  } else if (k == "GX-fix-oneshot") {
    createUnlessPresent(GLCT_REQ_FIX_ONESHOT);
  } else if (k == "GX-accuracy") {
    GXGllRequestOneShot* one = oneShot();
    GXGllRequestPeriodic* per = periodic(false);
    if (n < 1 || (!one && !per)) {
      report();
    } else {
      if (one) one->setAccuracyQos(asInt(n));
      if (per) per->setAccuracyQos(asInt(n));
    }
  } else if (k == "GX-fix-periodic") {
    createUnlessPresent(GLCT_REQ_FIX_PERIODIC);
  } else if (k == "GX-periodic-interval") {
    GXGllRequestPeriodic* per = (n >= 1 && n <= 1000000) ? periodic(true) : nullptr;
    if (!per) {
      report();
    } else {
      per->setFixInterval(asInt(n));
    }
  } else if (k == "GX-periodic-fixes" || k == "GX-periodic-valid-fixes") {
    GXGllRequestPeriodic* per = (n == -1 || n >= 1) ? periodic(true) : nullptr;
    if (!per) {
      report();
    } else if (k == "GX-periodic-fixes") {
      per->setMaxTotalFixCount(asInt(n));
    } else {
      per->setMaxValidFixCount(asInt(n));
    }
  } else if (k == "GX-meas-oneshot") {
    createUnlessPresent(GLCT_REQ_MEAS_ONESHOT);
  } else if (k == "GX-meas-periodic") {
    createUnlessPresent(GLCT_REQ_MEAS_PERIODIC);
  } else if (k == "GX-fix-timeout") {
    for (GXGllRequest* r : fRequests)
      if (r) r->setTimeout(n);
  } else if (k == "GX-fix-gsvrate") {
    for (GXGllRequest* r : fRequests)
      if (r) r->setGsvRate(int16_t(n));
  } else if (k == "GX-timer-req") {
    createUnlessPresent(GLCT_REQ_TIMER);
  } else if (k == "GX-timer-interval") {
    GXGllRequestTimer* t = n >= 1 ? timer() : nullptr;
    if (!t) {
      report();
    } else {
      t->setTimerInterval(asInt(n));
    }
  } else if (k == "GX-timer-count") {
    GXGllRequestTimer* t = (n == -1 || n >= 1) ? timer() : nullptr;
    if (!t) {
      report();
    } else {
      t->setMaxCount(asInt(n));
    }
  } else if (k == "GX-aiding-data") {
    createUnlessPresent(GLCT_REQ_AIDING_DATA);
  } else if (k == "GX-aiding-latitude" || k == "GX-aiding-longitude") {
    double v = 0;
    if (!decimal(v)) {
      report();
    } else {
      (k == "GX-aiding-latitude" ? fRefPosition.latitude : fRefPosition.longitude) = v;
      fPositionFlags = 3;
    }
  } else if (k == "GX-aiding-uncertainty") {
    double v = 0;
    if (!decimal(v)) {
      report();
    } else {
      fRefPosition.horizontalUnc = v;
      fRefPosition.verticalUnc = 1000.0;
    }
  } else if (k == "GX-use-systime") {
    fUseSystemTime = n == 1;
  } else if (k == "GX-set-systime") {
    if (n == 1) {
      if (GXGllRequestPeriodic* per = periodic(true)) {
        per->setSystemTimeFromFix(true);
        MGR_LOG("Setting periodic requestor to set systime\n");
      }
      if (GXGllRequestOneShot* one = oneShot()) {
        one->setSystemTimeFromFix(true);
        MGR_LOG("Setting oneshot requestor to set systime\n");
      }
    }
  } else if (k == "GX-gpsdata-request") {
    createUnlessPresent(GLCT_REQ_GPS_DATA);
  } else if (k == "GX-tcxo-offset") {
    fTcxoOffset = asInt(n);
    fTcxoFlags = 3;
  } else if (k == "GX-tcxo-range") {
    fTcxoRange = asInt(n);
    fTcxoFlags = 3;
  } else if (k == "GX-nvram-ignore") {
    fNvramIgnoreMask = uint64_t(int64_t(asInt(n)));
  } else if (k == "GX-low-power-mode") {
    fLowPowerMode = n == 1;
  } else if (k == "GX-aiding-gpsweek") {
    fRefTime.week = uint16_t(n);
    fTimeFlags = 3;
  } else if (k == "GX-aiding-gpsseconds") {
    // In 64 bits and within a week: a 32-bit product wrapped for large values.
    if (n < 0 || n > 604799) {
      report();
    } else {
      fRefTime.towMs = uint64_t(n) * 1000u;
      fTimeFlags = 3;
    }
  } else {
    MGR_LOG("Unknown configuration string: %s %s\n", key, value);
  }
}

void GXGllRequestMgr::startRequests(GlEngine* engine) {
  Guard guard(*fLock);
  GXGllVeneer* v = veneer();
  if (!v) return;
  if (fState != kIdle) {
    GXLOG_ERROR("Gll start request called in non-idle state %d.\n", fState);
    resetEngineState();
    v->GlctExitAfterStop(engine, fExitAfterStop);
    v->GlctExit(engine);
    return;
  }
  fState = kRunning;
  fEngine = engine;
  fLtoRereadPending = false;
  if (fUseSystemTime) {
    uint32_t week = 0;
    double seconds = 0;
    GXGpsTimeFromSystemClock(week, seconds);
    std::memset(&fRefTime, 0, sizeof fRefTime);
    fRefTime.week = uint16_t(week);
    fRefTime.towMs = uint64_t(seconds * 1000.0);
    fTimeFlags = 3;
    MGR_LOG("Systime aiding\n");
  }
  if (fTimeFlags & 1) {
    provideTimeAiding();
    fTimeFlags &= uint8_t(~1u);
  }
  if (fPositionFlags & 3) {
    provideLocationAssitance(fRefPosition, static_cast<unsigned long>(fPositionAge));
    fPositionFlags &= uint8_t(~1u);
  }
  if (fNvramIgnoreMask) provideNvramIgnoreFlags(fNvramIgnoreMask);
  if (fStartOption && engine && engine->ops && engine->ops->applyStartOption)
    engine->ops->applyStartOption(engine, fStartOption);
  if (fEphemerisPending) provideEphemerisAssistance();
  if (fAlmanacPending) provideAlmanacAssistance();
  v->GlctEnablePowerSave(engine, fLowPowerMode);
  v->GlctExitAfterStop(engine, fExitAfterStop);
  int started = 0;
  for (GXGllRequest* r : fRequests) {
    if (!r) continue;
    MGR_LOG("Starting request type: %d\n", int(r->getType()));
    r->setEngineAndRegister(engine);
    r->start();
    ++started;
  }
  MGR_LOG("Started %d of %d request objects in engine start CB\n", started, fRequestCount);
  provideAirplaneMode();
  fAirplaneModePending = false;
}

void GXGllRequestMgr::handleEvent(void* context, const GPSCTRL_EVENT* event) {
  (void)context;
  if (event) {
    if (event->type == 1024) {
      if (event->data) GXGllRequest::logAssistData(static_cast<const GlAidRequest*>(event->data));
    } else if ((event->type & ~0x15u) != 0) {
      MGR_LOG("EVENT: %d %08x\n", int(event->type), event->type);
    }
  }
  processPendingActions();
}

void GXGllRequestMgr::processPendingActions() {
  Guard guard(*fLock);
  if (fState != kRunning) return;
  if (fLtoRereadPending) {
    provideLto();
    fLtoRereadPending = false;
  }
  if (fNvMemWritePending) {
    provideNvMemWrite();
    fNvMemWritePending = false;
  }
  if (fStopType != kStopNone) {
    stopGLL(fStopType);
    return;
  }
  for (GXGllRequest*& r : fRequests) {
    if (!r) continue;
    if (r->getState() == GXGllRequest::kStopped) {
      freeRequestByPtr(r);
    } else if (r->getState() == GXGllRequest::kNew) {
      r->setEngineAndRegister(fEngine);
      r->start();
    }
  }
  if (fTimeFlags & 1) {
    provideTimeAiding();
    fTimeFlags &= uint8_t(~1u);
  }
  if (fPositionFlags & 1) {
    provideLocationAssitance(fRefPosition, static_cast<unsigned long>(fPositionAge));
    fPositionFlags &= uint8_t(~1u);
  }
  if (fTcxoFlags & 1) {
    provideTcxoAiding(fTcxoOffset, fTcxoRange);
    fTcxoFlags &= uint8_t(~1u);
  }
  if (fEphemerisPending || fAlmanacPending) {
    provideEphemerisAssistance();
    provideAlmanacAssistance();
  }
  struct {
    SensorSlot* slot;
    uint16_t dimension;
  } const sensors[] = {{&fGyro, 3}, {&fAccel, 3}, {&fAltitudeOnly, 1}, {&fMotion, 1},
                       {&fTurn, 1}, {&fMount, 1}, {&fZephra, 1}};
  for (const auto& s : sensors) {
    if (!(s.slot->flags & 1)) continue;
    bool send = true;
    if (s.slot == &fZephra) {
      const double age = GXCommonGetMachContinuousTimeSeconds() - fZephraTime;
      send = age > 0 && age < 10;
    }
    if (send) provideExtSensorData(s.slot->records, s.dimension);
    s.slot->flags &= uint8_t(~1u);
  }
  if (fAirplaneModePending) provideAirplaneMode();
}

// ---- Bookkeeping ------------------------------------------------------------

GXGllRequest* GXGllRequestMgr::createRequestByType(GlctRequestType type) {
  Guard guard(*fLock);
  if (fRequestCount < kMaxRequests) {
    if (GXGllRequest* r = GXGllRequest::FactoryConstructor(nullptr, type)) return addRequest(r);
  }
  MGR_LOG("Error starting new request type %d\n", int(type));
  return nullptr;
}

GXGllRequest* GXGllRequestMgr::addRequest(GXGllRequest* request) {
  Guard guard(*fLock);
  for (GXGllRequest*& slot : fRequests) {
    if (slot) continue;
    slot = request;
    ++fRequestCount;
    return request;
  }
  delete request;
  return nullptr;
}

bool GXGllRequestMgr::freeRequestByPtr(GXGllRequest* request) {
  Guard guard(*fLock);
  for (GXGllRequest*& slot : fRequests) {
    if (slot != request || !slot) continue;
    MGR_LOG("Freeing request ptr for type: %d\n", int(request->getType()));
    delete slot;
    slot = nullptr;
    --fRequestCount;
    return true;
  }
  return false;
}

GXGllRequest* GXGllRequestMgr::findRequestByType(GlctRequestType type) {
  Guard guard(*fLock);
  for (GXGllRequest* r : fRequests)
    if (r && r->getType() == type) return r;
  return nullptr;
}

void GXGllRequestMgr::freeAllRequests() {
  Guard guard(*fLock);
  for (GXGllRequest*& slot : fRequests) {
    delete slot;
    slot = nullptr;
  }
  fRequestCount = 0;
}

void GXGllRequestMgr::stopAllRequests() {
  Guard guard(*fLock);
  for (GXGllRequest* r : fRequests)
    if (r) r->stop();
}

void GXGllRequestMgr::resetEngineState() {
  Guard guard(*fLock);
  freeAllRequests();
  fEngine = nullptr;
  fState = kIdle;
}

// ---- Pushes (engine thread, inside the table entries) -----------------------

void GXGllRequestMgr::provideTimeAiding() {
  if (GXGllVeneer* v = veneer()) v->GlctSetReferenceTime(fEngine, &fRefTime);
  MGR_LOG("Providing assistance time: %d %lu\n", fRefTime.week, static_cast<unsigned long>(fRefTime.towMs));
}

void GXGllRequestMgr::provideLocationAssitance(const GL_ASS_POS_QUAL& position, unsigned long age) {
  GL_ASS_POS_QUAL copy = position;
  if (GXGllVeneer* v = veneer()) v->GlctSetReferenceLocationAndAge(fEngine, &copy, age);
  MGR_LOG_PRIVATE("Settings position assistance: %lu %.5f %.5f %.2f %.2f %.2f\n", age, copy.latitude,
                  copy.longitude, copy.altitude, copy.horizontalUnc, copy.verticalUnc);
}

void GXGllRequestMgr::provideExtSensorData(const GL_EXT_SENS_DATA* records, uint16_t dimension) {
  if (fEngine && fEngine->ops && fEngine->ops->injectSensorData)
    fEngine->ops->injectSensorData(fEngine, GL_EXT_SENS_DESC{dimension, records});
}

void GXGllRequestMgr::provideNvramIgnoreFlags(uint64_t mask) {
  MGR_LOG("Setting NVRAM to ignore: %x\n", unsigned(mask));
  if (GXGllVeneer* v = veneer()) v->GlctMarkToIgnore(fEngine, static_cast<unsigned long>(mask));
}

void GXGllRequestMgr::provideTcxoAiding(int32_t offset, int32_t range) {
  Guard guard(*fLock);
  GL_FREQ freq{};
  freq.offset = offset;
  freq.range = uint16_t(range >= 1 && range <= 2000 ? range : 2000);
  freq.source = 4;
  freq.age = 0;
  if (GXGllVeneer* v = veneer()) v->GlctSetReferenceFreq(fEngine, &freq);
  MGR_LOG("Setting tcxo assistance: %d %d\n", offset, int(freq.range));
}

void GXGllRequestMgr::provideEphemerisAssistance() {
  for (int sv = 0; sv < 32; ++sv) {
    if (!(fEphemerisPending & (uint64_t(1) << sv))) continue;
    if (fEphemeris[sv].sv <= 31 && fEngine && fEngine->ops && fEngine->ops->injectEphemeris) {
      fEngine->ops->injectEphemeris(fEngine, &fEphemeris[sv]);
      MGR_LOG("Sending ephemeris to GLL for %lu\n", static_cast<unsigned long>(fEphemeris[sv].sv + 1));
    }
    fEphemerisPending &= ~(uint64_t(1) << sv);
  }
  if (fEphemerisPending) {
    GXLOG_ERROR("Ephemeris state flag set beyond 32\n");
    fEphemerisPending = 0;
  }
}

void GXGllRequestMgr::provideAlmanacAssistance() {
  for (int sv = 0; sv < 32; ++sv) {
    if (!(fAlmanacPending & (uint64_t(1) << sv))) continue;
    if ((fAlmanac[sv].sv & 0xff) <= 31 && fEngine && fEngine->ops && fEngine->ops->injectAlmanac) {
      fEngine->ops->injectAlmanac(fEngine, &fAlmanac[sv]);
      MGR_LOG("Sending almanac to GLL for %d\n", (fAlmanac[sv].sv & 0xff) + 1);
    }
    fAlmanacPending &= ~(uint64_t(1) << sv);
  }
  if (fAlmanacPending) {
    GXLOG_ERROR("Almanac state flag set beyond 32\n");
    fAlmanacPending = 0;
  }
}

void GXGllRequestMgr::provideAirplaneMode() {
  if (!fEngine) {
    GXLOG_ERROR("Unexpected condition when setting airplane mode\n");
    return;
  }
  if (fEngine->ops && fEngine->ops->setAirplaneMode) fEngine->ops->setAirplaneMode(fEngine, fAirplaneMode);
  MGR_LOG("airplane mode set to %s\n", fAirplaneMode ? "enabled" : "disabled");
  fAirplaneModePending = false;
}

void GXGllRequestMgr::provideLto() {
  MGR_LOG("Pushing re-read of LTO in Gll\n");
  if (GXGllVeneer* v = veneer()) v->GlctForceReadLTOFile(fEngine);
}

void GXGllRequestMgr::provideNvMemWrite() {
  if (!fEngine) return;
  if (GXGllVeneer* v = veneer()) v->GlctWriteNvMem(fEngine);
}

void GXGllRequestMgr::stopGLL(GllStopType type) {
  Guard guard(*fLock);
  MGR_LOG("Halting GPS location manager %d\n", int(type));
  if (fEngine) {
    stopAllRequests();
    if (GXGllVeneer* v = veneer()) {
      if (fStopType == kStopAbort) {
        v->GlctAbort(fEngine, 0x270000);
      } else {
        v->GlctExit(fEngine);
      }
    }
  }
  fStopType = kStopNone;
  freeAllRequests();
  fState = kStopped;
}

// ---- Daemon side ------------------------------------------------------------

void GXGllRequestMgr::storeSensor(SensorSlot& slot, const GL_EXT_SENS_DATA* data, uint16_t dimension,
                                  const char* overwriting) {
  if (!data) return;
  Guard guard(*fLock);
  if (slot.flags & 1) MGR_LOG("%s", overwriting);
  std::memcpy(slot.records, data, sizeof(GL_EXT_SENS_DATA) * dimension);
  slot.flags = 3;
  kick();
}

void GXGllRequestMgr::setGyroData(const GL_EXT_SENS_DATA* d) {
  storeSensor(fGyro, d, 3, "Overwriting gyro data that was not sent to GLL\n");
}
void GXGllRequestMgr::setAccelerometerData(const GL_EXT_SENS_DATA* d) {
  storeSensor(fAccel, d, 3, "Overwriting accelerometer data that was not sent to GLL\n");
}
void GXGllRequestMgr::setMotionState(const GL_EXT_SENS_DATA* d) {
  storeSensor(fMotion, d, 1, "Overwriting motion state data that was not sent to GLL\n");
}
void GXGllRequestMgr::setTurnState(const GL_EXT_SENS_DATA* d) {
  storeSensor(fTurn, d, 1, "Overwriting turn state data that was not sent to GLL\n");
}
void GXGllRequestMgr::setMountState(const GL_EXT_SENS_DATA* d) {
  storeSensor(fMount, d, 1, "Overwriting mount state data that was not sent to GLL\n");
}
void GXGllRequestMgr::setZephraAltitudeOnlyAssistance(const GL_EXT_SENS_DATA* d) {
  storeSensor(fAltitudeOnly, d, 1, "Overwriting altitude-only assistance data that was not sent to GLL\n");
}
void GXGllRequestMgr::setZephraVodeduzuZata(const GL_EXT_SENS_DATA* d, double timestamp) {
  if (!d) return;
  Guard guard(*fLock);
  fZephraTime = timestamp;
  storeSensor(fZephra, d, 1, "Overwriting zephra loc data that was not sent to GLL\n");
}

void GXGllRequestMgr::setLocationAssistance(double latitude, double longitude, double altitude, double horizontalUnc,
                                            double verticalUnc, unsigned long age) {
  Guard guard(*fLock);
  if (fPositionFlags == 3 && fPositionAge < age) {
    MGR_LOG_PRIVATE("Discarding reference location, fresher assistance not yet applied %f %f %f %f %f %lu\n",
                    latitude, longitude, altitude, horizontalUnc, verticalUnc, age);
    return;
  }
  fRefPosition = {latitude, longitude, altitude, std::max(horizontalUnc, 10000.0), std::max(verticalUnc, 500.0)};
  fPositionAge = age;
  fPositionFlags = 3;
  MGR_LOG_PRIVATE("Enabled assistance loc: %lu %f %f %f %f %f\n", age, fRefPosition.latitude, fRefPosition.longitude,
                  fRefPosition.altitude, fRefPosition.horizontalUnc, fRefPosition.verticalUnc);
  kick();
}

void GXGllRequestMgr::setLocationAssistance(const GL_ASS_POS_QUAL* position, unsigned long age) {
  if (!position) return;
  Guard guard(*fLock);
  if (fPositionFlags == 3 && fPositionAge < age) {
    MGR_LOG_PRIVATE("Discarding reference location, fresher assistance not yet applied %lu\n", age);
    return;
  }
  fRefPosition = *position;
  fPositionAge = age;
  fPositionFlags = 3;
  MGR_LOG_PRIVATE("Enabled assistance loc: %lu %f %f %f %f %f\n", age, fRefPosition.latitude, fRefPosition.longitude,
                  fRefPosition.altitude, fRefPosition.horizontalUnc, fRefPosition.verticalUnc);
  kick();
}

void GXGllRequestMgr::setTimeAiding(int week, double towSeconds) {
  Guard guard(*fLock);
  std::memset(&fRefTime, 0, sizeof fRefTime);
  fRefTime.week = uint16_t(week);
  fRefTime.towMs = towSeconds > 0 && std::isfinite(towSeconds) ? uint64_t(towSeconds * 1000.0) : 0;
  fTimeFlags = 3;
  MGR_LOG("Enabled assistance time: %d %f\n", week, towSeconds);
  kick();
}

void GXGllRequestMgr::setTimeAiding(const GL_REF_TIME* time) {
  if (!time) return;
  Guard guard(*fLock);
  std::memcpy(&fRefTime, time, sizeof fRefTime);
  fTimeFlags = 3;
  kick();
  MGR_LOG("Enabled assistance time w/ sat TOW: %d %lu %d\n", fRefTime.week,
          static_cast<unsigned long>(fRefTime.towMs), fRefTime.towUncMs);
}

void GXGllRequestMgr::setTcxoAiding(int offset, int range) {
  Guard guard(*fLock);
  fTcxoOffset = offset;
  fTcxoRange = std::min(range, 2000);
  fTcxoFlags = 3;
  kick();
  MGR_LOG("TCXO assistance %d %d\n", offset, fTcxoRange);
}

void GXGllRequestMgr::setEphemerisAssistance(const GlUncmprsdEph* eph) {
  if (!eph || eph->sv > 31) return;
  Guard guard(*fLock);
  std::memcpy(&fEphemeris[eph->sv], eph, sizeof(GlUncmprsdEph));
  fEphemerisPending |= uint64_t(1) << eph->sv;
  kick();
}

void GXGllRequestMgr::setAlmanacAssistance(const GlAlmanac* alm) {
  if (!alm) return;
  const uint8_t sv = *reinterpret_cast<const uint8_t*>(alm);
  if (sv > 31) return;
  Guard guard(*fLock);
  std::memcpy(&fAlmanac[sv], alm, sizeof(GlAlmanac));
  fAlmanacPending |= uint64_t(1) << sv;
  kick();
}

void GXGllRequestMgr::setAirplaneMode(bool on) {
  Guard guard(*fLock);
  fAirplaneMode = on;
  fAirplaneModePending = true;
  if (fState == kRunning) kick();
  MGR_LOG("Setting airplane mode to %s\n", on ? "enabled" : "disabled");
}

void GXGllRequestMgr::stopLocationManager(GllStopType type) {
  Guard guard(*fLock);
  MGR_LOG("Stop location manager called with %d\n", int(type));
  fStopType = type;
  if (fState == kRunning) kick();
}

void GXGllRequestMgr::requestNvMemWrite() {
  Guard guard(*fLock);
  if (fState != kRunning) return;
  fNvMemWritePending = true;
  kick();
}

void GXGllRequestMgr::requestLtoReread() {
  Guard guard(*fLock);
  fLtoRereadPending = true;
  kick();
}

void GXGllRequestMgr::setLtoDisabled(int disabled) {
  if (GXGllVeneer* v = veneer()) v->GpsHalLtoDisable(disabled);
}

void GXGllRequestMgr::setLowPowerMode(bool on) {
  Guard guard(*fLock);
  fLowPowerMode = on;
}

void GXGllRequestMgr::setExitAfterStop(bool on) {
  Guard guard(*fLock);
  fExitAfterStop = on;
}

void GXGllRequestMgr::setNvramIgnoreFlags(uint64_t mask) {
  Guard guard(*fLock);
  fNvramIgnoreMask = mask;
}

void GXGllRequestMgr::setStartOption(uint64_t option) {
  Guard guard(*fLock);
  fStartOption = option;
}

bool GXGllRequestMgr::isEngineRunning() {
  Guard guard(*fLock);
  return fState == kRunning;
}

void GXGllRequestMgr::handleEngineReset() {
  Guard guard(*fLock);
  if (fState != kRunning) return;
  fEngine = nullptr;
  fState = kIdle;
  freeAllRequests();
}

int32_t GXGllRequestMgr::getState() {
  Guard guard(*fLock);
  return fState;
}

GL_ASS_POS_QUAL GXGllRequestMgr::getReferencePosition() {
  Guard guard(*fLock);
  return fRefPosition;
}

uint8_t GXGllRequestMgr::getPositionFlags() {
  Guard guard(*fLock);
  return fPositionFlags;
}

int GXGllRequestMgr::getRequestCount() {
  Guard guard(*fLock);
  return fRequestCount;
}

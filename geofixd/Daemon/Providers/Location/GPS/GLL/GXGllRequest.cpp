#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequest.h"

#include <cmath>
#include <cstring>

#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestAssistance.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestCntIn.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestGpsData.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestMeasurements.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestOneShot.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestPeriodic.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestTimer.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllVeneer.h"
#include "geofixd/Shared/GXLogInterface.h"

// Records that carry positions, fixes or NMEA text stay out of the system log.
#define GLL_LOG(...) GXLOG("Generic", kGXLogStatus, __VA_ARGS__)
#define GLL_LOG_PRIVATE(...)                                                        \
  do {                                                                              \
    if (GXLogIsEnabled("Generic", kGXLogStatus))                                    \
      GXLogPrint("Generic", true, kGXLogStatus, __PRETTY_FUNCTION__, __VA_ARGS__);  \
  } while (0)

GXGllRequest::GXGllRequest(GlEngine* engine, GlctRequestType type) : fEngine(engine), fType(type) {}

GXGllRequest::~GXGllRequest() = default;

GXGllRequest* GXGllRequest::FactoryConstructor(GlEngine* engine, GlctRequestType type) {
  GXGllRequest* request = nullptr;
  switch (type) {
    case GLCT_REQ_FIX_PERIODIC: request = new GXGllRequestPeriodic(); break;
    case GLCT_REQ_FIX_ONESHOT: request = new GXGllRequestOneShot(); break;
    case GLCT_REQ_MEAS_ONESHOT:
    case GLCT_REQ_MEAS_PERIODIC: request = new GXGllRequestMeasurements(type); break;
    case GLCT_REQ_CNTIN: request = new GXGllRequestCntIn(); break;
    case GLCT_REQ_TIMER: request = new GXGllRequestTimer(); break;
    case GLCT_REQ_AIDING_DATA: request = new GXGllRequestAssistance(); break;
    case GLCT_REQ_GPS_DATA: request = new GXGllRequestGpsData(); break;
    default:
      GXLOG_ERROR("Unknown request type in factory constructor %d\n", int(type));
      return nullptr;
  }
  if (engine) request->setEngineAndRegister(engine);
  return request;
}

bool GXGllRequest::setEngineAndRegister(GlEngine* engine) {
  if (fRequest) {
    GLL_LOG("Call to engine set up code when engine or request already set!\n");
    return false;
  }
  if (engine) fEngine = engine;
  if (!engine || fType == GLCT_REQ_NONE) return false;
  GXGllVeneer* veneer = GXGllVeneer::instance();
  if (!veneer) return false;
  GlctRequest* record = veneer->GlctReqCreateDefault(fType, fEngine);
  if (!record) return false;
  fRequest = record;
  record->onStarted = &dispatchStarted;
  record->onStopped = &dispatchStopped;
  record->onNmea = &dispatchNmea;
  record->onTimer = &dispatchTimer;
  if (record->timeout != fTimeout) record->timeout = fTimeout;
  if (record->gsvRate != fGsvRate) record->gsvRate = fGsvRate;
  record->context = this;
  fState = kRegistered;
  return true;
}

int GXGllRequest::start() {
  if (fState != kReady) {
    GXLOG_ERROR("Error starting request: status %d\n", fState);
    return 0;
  }
  GXGllVeneer* veneer = GXGllVeneer::instance();
  return veneer ? veneer->GlctReqStart(fEngine, fRequest) : 0;
}

void GXGllRequest::stop() {
  if (fState != kStarted) return;
  if (GXGllVeneer* veneer = GXGllVeneer::instance()) veneer->GlctReqStop(fEngine, fRequest);
}

void GXGllRequest::onStopped() {
  if (!fRestart) return;
  // A changed parameter: a fresh engine request at the manager's next event.
  fRestart = false;
  fRequest = nullptr;
  fState = kNew;
  if (GXGllVeneer* veneer = GXGllVeneer::instance()) veneer->GpsHalKickGll();
}

void GXGllRequest::setTimeout(int64_t timeout) {
  if (timeout == fTimeout) return;
  if (timeout != -1 && timeout < 1) {
    GLL_LOG("Invalid timeout value - must be a positive integer or '-1' for infinite %ld\n", long(timeout));
    return;
  }
  fTimeout = timeout;
  applyToRecord(&GlctRequest::timeout, timeout);
}

void GXGllRequest::setGsvRate(int16_t rate) {
  if (rate == fGsvRate) return;
  if (int32_t(rate) < 0) {
    GLL_LOG("Invalid gsv value - must be >= 0 %d\n", int(rate));
    return;
  }
  fGsvRate = rate;
  applyToRecord(&GlctRequest::gsvRate, rate);
}

void GXGllRequest::setNmeaEnabled(int value) {
  if (value > 0) fNmea = value;
}

void GXGllRequest::onNmea(const char* sentence, uint16_t length) {
  if (fNmea <= 0 || !sentence || length == 0) return;
  const bool ends = sentence[length - 1] == '\n';
  GLL_LOG_PRIVATE("%.*s%s", int(length), sentence, ends ? "" : "\n");
}

void GXGllRequest::dispatchStarted(void* context) {
  auto* self = static_cast<GXGllRequest*>(context);
  if (!self) return;
  self->fState = kStarted;
  self->onStarted();
}

void GXGllRequest::dispatchStopped(void* context) {
  auto* self = static_cast<GXGllRequest*>(context);
  if (!self) return;
  self->fState = kStopped;
  self->onStopped();
}

void GXGllRequest::dispatchNmea(void* context, const char* sentence, uint16_t length) {
  if (auto* self = static_cast<GXGllRequest*>(context)) self->onNmea(sentence, length);
}

void GXGllRequest::dispatchTimer(void* context) {
  auto* self = static_cast<GXGllRequest*>(context);
  if (self && self->fRequest) self->onTimer();
}

void GXGllRequest::dispatchFix(void* context, const GL_FIX_STATUS* fix) {
  if (auto* self = static_cast<GXGllRequest*>(context); self && fix) self->onFix(fix);
}

void GXGllRequest::dispatchMeas(void* context, const GL_RES_MEAS* meas) {
  if (auto* self = static_cast<GXGllRequest*>(context); self && meas) self->onMeas(meas);
}

void GXGllRequest::dispatchCntIn(void* context, GL_CNTIN_STATUS status, double offset, double unc) {
  if (auto* self = static_cast<GXGllRequest*>(context)) self->onCntIn(status, offset, unc);
}

void GXGllRequest::dispatchAidRequest(void* context, const GlAidRequest* request) {
  if (auto* self = static_cast<GXGllRequest*>(context); self && request) self->onAidingRequest(request);
}

void GXGllRequest::dispatchGpsData(void* context, GL_GPS_DATA kind, const void* data) {
  if (auto* self = static_cast<GXGllRequest*>(context)) self->onGpsData(kind, data);
}

void GXGllRequest::logFixData(const GL_FIX_STATUS* f) {
  GXGllVeneer* veneer = GXGllVeneer::instance();
  const unsigned long timer = veneer ? veneer->GpsHalGetTimer(nullptr) : 0;
  GLL_LOG_PRIVATE(
      "%lu onFix:,utc:%d-%d-%d:%d:%d:%d.%d.%d,%lu,%d,%lu,valid:,%d,src:,%d,tim:,%d,%f,%f,%f,%f,%f,hdop:%f,%f,%f,%f,"
      "spd:%d,%f,frq:%ld,%d,svs:,%d,%d,pow:,%d,zephra:,unc:,%0.2f,%0.2f,%0.2f,%0.2f,spd:,%0.2f,%0.2f,utc:,%0.2f,"
      "%0.2f,src:,0x%04lx,cnfd:,%d,dist:,%f\n",
      timer, f->utcYear, f->utcMonth, f->utcDay, f->utcHour, f->utcMinute, f->utcSecond, f->utcMs, f->utcUs,
      static_cast<unsigned long>(f->timeValue), f->gpsWeek, static_cast<unsigned long>(f->gpsTowMs), f->valid,
      f->source, f->leapSeconds, f->timeUnc, f->latitude, f->longitude, f->altitude, f->altitudeMsl, f->hdop, f->vdop,
      f->pdop, f->tdop, f->speedValid, f->speed, static_cast<long>(f->clockDrift), f->clockDriftValid, f->svsUsed,
      int(f->svCount), f->powerState, f->horizontalAcc, f->verticalAcc, f->semiMajor, f->semiMinor, f->course,
      f->speedAcc, f->utcOffset, f->utcUnc, static_cast<unsigned long>(f->sourceMask), f->confidence, f->distance);
  const uint32_t count = f->svCount < GL_FIX_MAX_SVS ? f->svCount : GL_FIX_MAX_SVS;
  for (uint32_t i = 0; i < count; ++i) {
    const GL_FIX_SV& sv = f->svs[i];
    GLL_LOG_PRIVATE("\t%d,%d,%d,%d,%d\n", sv.svid, sv.cn0, sv.elevation, sv.azimuth, sv.flags);
  }
}

void GXGllRequest::logAssistData(const GlAidRequest* a) {
  const unsigned long mask = static_cast<unsigned long>(a->mask);
  GLL_LOG("Aiding request,aiding mask:,0x%02lx,%s,%s,%s,%s,%s\n", mask, (mask & 0x1) ? "ACQ" : "0",
          (mask & 0x2) ? "POS" : "0", (mask & 0x4) ? "NAV" : "0", (mask & 0x8) ? "TIM" : "0",
          (mask & 0x10) ? "ALM" : "0");
  GLL_LOG("\tstQop:timout:%d,acc:%ld,maxlocage:%d\n", a->qopTimeout, static_cast<long>(a->accuracy), a->maxLocAge);
  GLL_LOG_PRIVATE("\tassistpos:posage:%ld,horacc:%0.2f,veracc:%0.2f,pos:,%0.5f,%0.5f,%0.2f\n",
                  static_cast<long>(a->posAge), a->horizontalAcc, a->verticalAcc, a->latitude, a->longitude,
                  a->altitude);
  GLL_LOG("\tclockoffs:%ld,clockacc:%d\n", static_cast<long>(a->clockOffset), a->clockAcc);
  GLL_LOG("\tgpsweek:%d,gpstoe:%d,ucToeLimit:%d\n", a->gpsWeek, a->toeHours * 3600, a->toeLimit);
  GLL_LOG_PRIVATE("\tGnssConstellationMask:,GPS:0x%08lx,SBAS:0x%08lx,GLO:0x%08lx,QZSS:0x%08lx\n",
                  static_cast<unsigned long>(a->gpsMask), static_cast<unsigned long>(a->sbasMask),
                  static_cast<unsigned long>(a->gloMask), static_cast<unsigned long>(a->qzssMask));
}

void GXGllRequest::logEphemerisRecord(const GlUncmprsdEph* e) {
  using UL = unsigned long;
  using L = long;
  GLL_LOG("EPH:,SV:%lu,%lu,%lu,%lu,%lu,%lu,%lu,%lu,%lu,%lu,%lu,%lu,%ld,%lu,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%lu,%ld,%lu,"
          "%lu,%lu,%lu,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld\n",
          UL(e->sv), UL(e->reserved1), UL(e->reserved2), UL(e->codeL2), UL(e->ura), UL(e->health), UL(e->iodc),
          UL(e->l2pData), UL(e->sf0), UL(e->sf1), UL(e->sf2), UL(e->sf3), L(e->tgd), UL(e->toc), L(e->af2),
          L(e->af1), L(e->af0), L(e->crs), L(e->deltaN), L(e->m0), L(e->cuc), UL(e->e), L(e->cus), UL(e->sqrtA),
          UL(e->toe), UL(e->fitIntervalFlag), UL(e->aodo), L(e->cic), L(e->omega0), L(e->cis), L(e->i0), L(e->crc),
          L(e->omega), L(e->omegaDot), L(e->idot));
}

void GXGllRequest::logScaledEphemerisRecord(const GlUncmprsdEph* e) {
  // IS-GPS-200's scale factors (angles in semi-circles).
  auto scaled = [](const char* name, double value, int exponent) {
    GLL_LOG("%s\t\t%.17g\n", name, std::ldexp(value, exponent));
  };
  GLL_LOG("SatID\t\t%ld\n", long(e->sv) + 1);
  GLL_LOG("codeL2\t\t%lu\n", static_cast<unsigned long>(e->codeL2));
  GLL_LOG("URA\t\t%lu\n", static_cast<unsigned long>(e->ura));
  GLL_LOG("health\t\t%lu\n", static_cast<unsigned long>(e->health));
  GLL_LOG("IODC\t\t%lu\n", static_cast<unsigned long>(e->iodc));
  GLL_LOG("L2Pdata\t\t%lu\n", static_cast<unsigned long>(e->l2pData));
  scaled("T_GD", double(e->tgd), -31);
  scaled("Toc", double(e->toc), 4);
  scaled("a_f2", double(e->af2), -55);
  scaled("a_f1", double(e->af1), -43);
  scaled("a_f0", double(e->af0), -31);
  scaled("Crs", double(e->crs), -5);
  scaled("Delta_n", double(e->deltaN), -43);
  scaled("M0", double(e->m0), -31);
  scaled("Cuc", double(e->cuc), -29);
  scaled("e", double(e->e), -33);
  scaled("Cus", double(e->cus), -29);
  scaled("Asqrt", double(e->sqrtA), -19);
  scaled("Toe", double(e->toe), 4);
  GLL_LOG("FitIntervalFlag\t\t%lu\n", static_cast<unsigned long>(e->fitIntervalFlag));
  GLL_LOG("AODO\t\t%lu\n", static_cast<unsigned long>(e->aodo * 900));
  scaled("Cic", double(e->cic), -29);
  scaled("Omega0", double(e->omega0), -31);
  scaled("Cis", double(e->cis), -29);
  scaled("i0", double(e->i0), -31);
  scaled("Crc", double(e->crc), -5);
  scaled("Omega", double(e->omega), -31);
  scaled("Omega_dot", double(e->omegaDot), -43);
  scaled("IDOT", double(e->idot), -43);
  GLL_LOG("sf0\t\t%lu\n", static_cast<unsigned long>(e->sf0));
  GLL_LOG("sf1\t\t%lu\n", static_cast<unsigned long>(e->sf1));
  GLL_LOG("sf2\t\t%lu\n", static_cast<unsigned long>(e->sf2));
  GLL_LOG("sf3\t\t%lu\n", static_cast<unsigned long>(e->sf3));
}

void GXGllRequest::logAlmanacRecord(const GlAlmanac* a) {
  GLL_LOG("ALM:SV:%d,%d,%d,%d,%d,%lu,%ld,%ld,%ld,%d,%d,%d,%d\n", a->sv, a->week, a->toa, a->health, a->ioda,
          static_cast<unsigned long>(a->sqrtA), static_cast<long>(a->e), static_cast<long>(a->omega0),
          static_cast<long>(a->m0), a->omegaDot, a->deltaI, a->af0, a->af1);
}

void GXGllRequest::logTimeRecord(const GL_TIME* t) {
  GLL_LOG("TIMAID:%hu,%lu,%hu,%hu,%lu\n", t->week, static_cast<unsigned long>(t->towMs), t->leapSeconds, t->flags,
          static_cast<unsigned long>(t->uncNs));
}

void GXGllRequest::logPosQual(const GL_ASS_POS_QUAL* p) {
  GLL_LOG_PRIVATE("POSQUAL:%f,%f,%f,%f,%f\n", p->latitude, p->longitude, p->altitude, p->horizontalUnc,
                  p->verticalUnc);
}

void GXGllRequest::logIonoAsist(const GL_IONO_MODEL* i) {
  GLL_LOG("IONO:%d,%d,%d,%d,%d,%d,%d,%d\n", i->alpha[0], i->alpha[1], i->alpha[2], i->alpha[3], i->beta[0],
          i->beta[1], i->beta[2], i->beta[3]);
}

void GXGllRequest::logUTCModel(const GL_UTC_MODEL* u) {
  GLL_LOG("UTCMOD:%ld,%ld,%d,%d,%d,%d,%d,%d\n", static_cast<long>(u->a1), static_cast<long>(u->a0), u->tot, u->wnt,
          u->deltaTls, u->wnlsf, u->dn, u->deltaTlsf);
}

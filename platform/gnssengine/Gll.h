// Gll.h: the interface of the GNSS engine library (libgll.dylib), as the
// daemon's veneer binds it and as platform/gnssengine implements it.
//
// The engine is found and loaded at run time; the daemon reaches it through
// the 25 entry points below (resolved by name), the three data objects, the
// requestor table it fills when the engine registers its requestor, and the
// engine handle handed to that requestor at start. The record layouts are the
// library's own; the sizes the daemon relies on are held by static asserts.
//
// Life of a session (one engine thread):
//   GpsRun_104550(nullptr)          // reads <root>/etc/gnss/gll.conf
//     -> registration(config, table, 0); table.create; table.config per pair;
//        table.start(engine); fixes to started requests; table.event after
//        each GpsHalKickGll
//   GlctExit / GlctAbort            // from a callback: table.destroy, thread ends
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Request kinds the engine serves.
enum GlctRequestType : uint32_t {
  GLCT_REQ_NONE = 0,
  GLCT_REQ_FIX_PERIODIC = 1,
  GLCT_REQ_FIX_ONESHOT = 2,
  GLCT_REQ_MEAS_ONESHOT = 3,
  GLCT_REQ_MEAS_PERIODIC = 4,
  GLCT_REQ_CNTIN = 6,
  GLCT_REQ_TIMER = 8,
  GLCT_REQ_AIDING_DATA = 10,
  GLCT_REQ_GPS_DATA = 11,
};

// Kinds of broadcast data handed to a GPS data request.
enum GL_GPS_DATA : uint32_t {
  GL_GPS_DATA_EPHEMERIS = 1,
  GL_GPS_DATA_ALMANAC = 2,
  GL_GPS_DATA_TIME = 4,
  GL_GPS_DATA_POS_QUAL = 8,
  GL_GPS_DATA_IONO = 16,
  GL_GPS_DATA_UTC_MODEL = 32,
};

enum GL_CNTIN_STATUS : int32_t { GL_CNTIN_OK = 0, GL_CNTIN_FAILED = 1 };

// Reference time: time of week (ms), GPS week, time uncertainty (ms).
struct GL_REF_TIME {
  uint64_t towMs;
  uint16_t week;
  uint16_t towUncMs;
  uint8_t reserved[132];
};
static_assert(sizeof(GL_REF_TIME) == 144);

// Reference position with its uncertainties (m).
struct GL_ASS_POS_QUAL {
  double latitude;
  double longitude;
  double altitude;
  double horizontalUnc;
  double verticalUnc;
};
static_assert(sizeof(GL_ASS_POS_QUAL) == 40);

// Oscillator aiding: offset (ppb), range (ppb), source kind, age.
struct GL_FREQ {
  int64_t offset;
  uint16_t range;
  uint32_t source;
  uint64_t age;
};

// An uncompressed ephemeris: 35 words, the integers of IS-GPS-200.
struct GlUncmprsdEph {
  uint64_t sv;  // satellite index 0-31
  uint64_t reserved1;
  uint64_t reserved2;
  uint64_t codeL2;
  uint64_t ura;
  uint64_t health;
  uint64_t iodc;
  uint64_t l2pData;
  uint64_t sf0;
  uint64_t sf1;
  uint64_t sf2;
  uint64_t sf3;
  int64_t tgd;
  uint64_t toc;
  int64_t af2;
  int64_t af1;
  int64_t af0;
  int64_t crs;
  int64_t deltaN;
  int64_t m0;
  int64_t cuc;
  uint64_t e;
  int64_t cus;
  uint64_t sqrtA;
  uint64_t toe;
  uint64_t fitIntervalFlag;
  uint64_t aodo;
  int64_t cic;
  int64_t omega0;
  int64_t cis;
  int64_t i0;
  int64_t crc;
  int64_t omega;
  int64_t omegaDot;
  int64_t idot;
};
static_assert(sizeof(GlUncmprsdEph) == 280);

// An almanac: five 16-bit, four 64-bit and four 16-bit values.
struct GlAlmanac {
  uint16_t sv;  // satellite index 0-31 (its first byte)
  uint16_t week;
  uint16_t toa;
  uint16_t health;
  uint16_t ioda;
  uint64_t sqrtA;
  int64_t e;
  int64_t omega0;
  int64_t m0;
  int16_t omegaDot;
  int16_t deltaI;
  int16_t af0;
  int16_t af1;
};
static_assert(sizeof(GlAlmanac) == 56);

struct GL_TIME {
  uint16_t week;
  uint64_t towMs;
  uint16_t leapSeconds;
  uint16_t flags;
  uint64_t uncNs;
};
static_assert(sizeof(GL_TIME) == 32);

struct GL_IONO_MODEL {
  int8_t alpha[4];
  int8_t beta[4];
};
static_assert(sizeof(GL_IONO_MODEL) == 8);

// UTC model: A1, A0, t_ot, WN_t, Δt_LS, WN_LSF, DN, Δt_LSF.
struct GL_UTC_MODEL {
  int64_t a1;
  int64_t a0;
  int8_t tot;
  int8_t wnt;
  int8_t deltaTls;  // the leap seconds
  int8_t wnlsf;
  int8_t dn;
  int8_t deltaTlsf;
};
static_assert(sizeof(GL_UTC_MODEL) == 24);

// One external sensor record; gyro and accelerometer data come as three.
struct GL_EXT_SENS_DATA {
  uint32_t kind;
  uint32_t count;
  double timestamp;
  double samples[163];
};
static_assert(sizeof(GL_EXT_SENS_DATA) == 1320);

// A sensor injection: how many records follow the pointer.
struct GL_EXT_SENS_DESC {
  uint16_t dimension;
  const GL_EXT_SENS_DATA* data;
};

// One satellite of a fix.
struct GL_FIX_SV {
  int16_t svid;
  int16_t cn0;  // dB-Hz
  int16_t elevation;
  int16_t azimuth;
  int16_t flags;  // bit 0: used in the fix
};

enum : uint32_t { GL_FIX_MAX_SVS = 64 };

// A fix. Accuracies in metres, speed in m/s, course in degrees.
struct GL_FIX_STATUS {
  uint16_t utcYear, utcMonth, utcDay, utcHour, utcMinute, utcSecond, utcMs, utcUs;
  uint64_t timeValue;  // engine timer at the epoch (ms)
  uint16_t gpsWeek;
  uint64_t gpsTowMs;
  int32_t valid;
  int32_t source;  // 1: NMEA relay
  // "tim": leap seconds, and time uncertainty (s)
  int32_t leapSeconds;
  double timeUnc;
  double latitude, longitude, altitude, altitudeMsl;
  // "hdop": HDOP, VDOP, PDOP, TDOP
  double hdop, vdop, pdop, tdop;
  // "spd": speed valid, speed
  int32_t speedValid;
  double speed;
  // "frq": clock drift, its valid flag
  int64_t clockDrift;
  int32_t clockDriftValid;
  int32_t svsUsed;
  uint32_t svCount;
  int32_t powerState;
  // "zephra:unc": horizontal, vertical, semi-major, semi-minor
  double horizontalAcc, verticalAcc, semiMajor, semiMinor;
  double course, speedAcc;
  double utcOffset, utcUnc;
  uint64_t sourceMask;
  int32_t confidence;
  double distance;
  GL_FIX_SV svs[GL_FIX_MAX_SVS];
  uint8_t reserved[712];
};
static_assert(sizeof(GL_FIX_STATUS) == 1608);

struct GL_MEAS {
  int64_t sv;
  int64_t cn0;
  int64_t doppler;
  int64_t codePhase;
  int64_t carrierPhase;
  int64_t pseudorange;
  int64_t flags;
  int64_t unc;
};
static_assert(sizeof(GL_MEAS) == 64);

struct GL_RES_MEAS {
  int64_t timeValue;
  uint64_t count;
  int64_t towMs;
  GL_MEAS meas[12];
  uint8_t reserved[16];
};
static_assert(sizeof(GL_RES_MEAS) == 808);

// An aiding request of the engine: what it would like to be given.
struct GlAidRequest {
  uint64_t mask;  // 0x1 ACQ, 0x2 POS, 0x4 NAV, 0x8 TIM, 0x10 ALM
  int16_t qopTimeout;
  uint64_t accuracy;
  uint16_t maxLocAge;
  uint64_t posAge;
  double latitude, longitude, altitude, horizontalAcc, verticalAcc;
  uint16_t gpsWeek;
  uint8_t toeHours;
  uint8_t toeLimit;
  uint8_t reserved1[64];
  uint64_t gpsMask, sbasMask, gloMask, qzssMask;
  int64_t clockOffset;
  uint16_t clockAcc;
  uint8_t reserved2[10016];
};
static_assert(sizeof(GlAidRequest) == 10216);

// The daemon's request record; the engine owns it.
struct GlctRequest {
  int64_t mainParam;  // one-shot accuracy, periodic interval (ms), timer interval (ms)
  int64_t maxCount;
  int64_t accuracy;
  int64_t maxValidFixes;
  int64_t maxTotalFixes;
  int64_t timeout;
  int16_t gsvRate;
  void (*onFix)(void* context, const GL_FIX_STATUS* fix);
  void (*onMeas)(void* context, const GL_RES_MEAS* meas);
  void (*onCntIn)(void* context, GL_CNTIN_STATUS status, double offset, double unc);
  void (*onAidRequest)(void* context, const GlAidRequest* request);
  void (*onGpsData)(void* context, GL_GPS_DATA kind, const void* data);
  void (*onStarted)(void* context);
  void (*onStopped)(void* context);
  void (*onNmea)(void* context, const char* sentence, uint16_t length);
  void (*onTimer)(void* context);
  void* context;
  // The engine's own bookkeeping.
  GlctRequestType type;
  uint32_t engineState;
};

struct GlEngine;

// Operations of the engine handle, in table order.
struct GlEngineOps {
  void (*applyStartOption)(GlEngine* engine, uint64_t option);
  void (*injectEphemeris)(GlEngine* engine, const GlUncmprsdEph* eph);
  void (*injectAlmanac)(GlEngine* engine, const GlAlmanac* alm);
  void (*injectSensorData)(GlEngine* engine, GL_EXT_SENS_DESC desc);
  void (*setAirplaneMode)(GlEngine* engine, bool on);
};

// The engine handle: its operations first.
struct GlEngine {
  const GlEngineOps* ops;
};

struct GpsHalConfig {
  uint32_t version;
  uint32_t flags;
};

struct GpsHalPlatf {
  uint32_t version;
  uint32_t reserved[7];
};
struct GllConfigDefaults {
  uint32_t version;
  uint32_t reserved[7];
};
struct GllFarStart {
  uint32_t version;
  uint32_t reserved[7];
};

struct GPSCTRL_EVENT {
  uint32_t type;  // 1024: data is a GlAidRequest
  const void* data;
};

typedef void GlAppReqHdlr;

// The requestor's handler table, filled by the registration callback.
struct GlcReqMgrHandler {
  GlAppReqHdlr* (*create)(GpsHalConfig* config);
  void (*destroy)(GlAppReqHdlr* handler, void* context);
  void (*config)(GlAppReqHdlr* handler, const char* key, const char* value);
  void (*start)(GlAppReqHdlr* handler, GlEngine* engine);
  uint64_t eventMask;
  void (*event)(GlAppReqHdlr* handler, void* context, const GPSCTRL_EVENT* event);
};

typedef void (*GllRequestorRegistration)(GpsHalConfig* config, GlcReqMgrHandler* table, uint16_t flag);
typedef void (*GllAssertCallback)();

// Lifecycle.
void GlctExit(GlEngine* engine);
int GlctExitAfterStop(GlEngine* engine, int on);
int GlctEnablePowerSave(GlEngine* engine, int on);
int GlctAbort(GlEngine* engine, unsigned long reason);
// Requests.
GlctRequest* GlctReqCreateDefault(GlctRequestType type, GlEngine* engine);
int GlctReqStart(GlEngine* engine, GlctRequest* request);
void GlctReqStop(GlEngine* engine, GlctRequest* request);
void GlctReqStopAll(GlEngine* engine);
// Aiding.
int GlctSetReferenceTime(GlEngine* engine, GL_REF_TIME* time);
int GlctSetReferenceTimeAndUnc(GlEngine* engine, GL_REF_TIME* time, unsigned long uncMs);
int GlctSetReferenceLocationAndAge(GlEngine* engine, GL_ASS_POS_QUAL* position, unsigned long age);
int GlctSetReferenceFreq(GlEngine* engine, GL_FREQ* freq);
void GlctMarkToIgnore(GlEngine* engine, unsigned long mask);
void GlctMarkToIgnoreAndSpoof(GlEngine* engine, unsigned long mask, unsigned long spoof);
int GlctForceReadLTOFile(GlEngine* engine);
int GlctWriteNvMem(GlEngine* engine);
// Platform layer.
void GpsHalKickGll();
unsigned long GpsHalGetTimer(GpsHalConfig* config);
void GpsHalLtoDisable(int disabled);
void GpsHalEnableSignalHandlers(int on);
void GpsHalPlatfCloseLogFile();
void GpsHalRefFreqResponse(int status);
// Starts a session on the engine thread; 0 when it started.
int GpsRun_104550(GpsHalConfig* config);
// Registration.
void GllSetRequestorRegistrationCallback(GllRequestorRegistration callback);
void GllSetAssertCallback(GllAssertCallback callback);

}  // extern "C"

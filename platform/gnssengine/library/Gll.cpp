// The entry points and data objects of libgll.dylib (gll.map exports these
// and nothing else). Each is a thin door into GllEngine; those no daemon code
// calls log and do nothing, but for the run entry.
#include "platform/gnssengine/Gll.h"

#include <string>

#include "platform/gnssengine/GllEngine.h"

namespace {

GllEngine& engine() { return GllEngine::instance(); }

void noted(const char* call) {
  engine().journal().record(call);
  GllEngine::log("%s: not used by this engine", call);
}

int aiding(const char* call, std::initializer_list<GllJournal::Field> fields) {
  engine().countAiding();
  engine().journal().record(call, fields);
  GllEngine::log("%s: counted, not used", call);
  return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) GpsHalPlatf _otHalPlatf = {1, {}};
__attribute__((visibility("default"))) GllConfigDefaults _dfltGllConfig = {1, {}};
__attribute__((visibility("default"))) GllFarStart _dfltFarStart = {1, {}};

void GlctExit(GlEngine* e) { engine().exit(e, "GlctExit", 0); }

int GlctExitAfterStop(GlEngine*, int on) {
  engine().journal().record("GlctExitAfterStop", {{"on", std::to_string(on)}});
  return 0;
}

int GlctEnablePowerSave(GlEngine*, int on) {
  engine().journal().record("GlctEnablePowerSave", {{"on", std::to_string(on)}});
  return 0;
}

int GlctAbort(GlEngine* e, unsigned long reason) {
  engine().exit(e, "GlctAbort", reason);
  return 0;
}

GlctRequest* GlctReqCreateDefault(GlctRequestType type, GlEngine* e) { return engine().createRequest(type, e); }
int GlctReqStart(GlEngine* e, GlctRequest* request) { return engine().startRequest(e, request); }
void GlctReqStop(GlEngine* e, GlctRequest* request) { engine().stopRequest(e, request); }

#ifndef GLL_WITHOUT_STOP_ALL
void GlctReqStopAll(GlEngine*) { noted("GlctReqStopAll"); }
#endif

int GlctSetReferenceTime(GlEngine*, GL_REF_TIME* time) {
  return aiding("GlctSetReferenceTime", {{"week", time ? std::to_string(time->week) : "null"},
                                         {"towMs", time ? std::to_string(time->towMs) : "null"}});
}

int GlctSetReferenceTimeAndUnc(GlEngine*, GL_REF_TIME*, unsigned long) {
  noted("GlctSetReferenceTimeAndUnc");
  return 0;
}

int GlctSetReferenceLocationAndAge(GlEngine*, GL_ASS_POS_QUAL* position, unsigned long age) {
  return aiding("GlctSetReferenceLocationAndAge",
                {{"age", std::to_string(age)}, {"present", position ? "1" : "0"}});
}

int GlctSetReferenceFreq(GlEngine*, GL_FREQ* freq) {
  return aiding("GlctSetReferenceFreq", {{"offset", freq ? std::to_string(freq->offset) : "null"},
                                         {"range", freq ? std::to_string(freq->range) : "null"}});
}

void GlctMarkToIgnore(GlEngine*, unsigned long mask) { aiding("GlctMarkToIgnore", {{"mask", std::to_string(mask)}}); }
void GlctMarkToIgnoreAndSpoof(GlEngine*, unsigned long, unsigned long) { noted("GlctMarkToIgnoreAndSpoof"); }
int GlctForceReadLTOFile(GlEngine*) { return aiding("GlctForceReadLTOFile", {}); }
int GlctWriteNvMem(GlEngine*) { return aiding("GlctWriteNvMem", {}); }

void GpsHalKickGll() { engine().kick(); }
unsigned long GpsHalGetTimer(GpsHalConfig*) { return engine().timerMs(); }
void GpsHalLtoDisable(int disabled) {
  engine().journal().record("GpsHalLtoDisable", {{"disabled", std::to_string(disabled)}});
}
void GpsHalEnableSignalHandlers(int) { noted("GpsHalEnableSignalHandlers"); }
void GpsHalPlatfCloseLogFile() { noted("GpsHalPlatfCloseLogFile"); }
void GpsHalRefFreqResponse(int) { noted("GpsHalRefFreqResponse"); }

int GpsRun_104550(GpsHalConfig*) { return engine().run(); }

void GllSetRequestorRegistrationCallback(GllRequestorRegistration callback) { engine().setRegistration(callback); }
void GllSetAssertCallback(GllAssertCallback callback) { engine().setAssert(callback); }

}  // extern "C"

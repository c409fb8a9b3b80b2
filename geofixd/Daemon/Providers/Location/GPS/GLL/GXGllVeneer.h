// GXGllVeneer: the GNSS engine library bound at run time. Every entry point
// is a SafeFunctor (a call through one not resolved reports itself and
// answers 0), the data objects are pointers into the library once loaded.
// One veneer per process, of the variant GXGllVeneer90, and only on the
// hardware types that carry the engine (9, 10 and 13).
//
// The library is found at the platform path <root>/usr/lib/gnss/<name>, never
// by bare name: opened with O_PATH|O_NOFOLLOW, it and its folder must belong
// to root or the daemon's user and be writable by no one else, and it is then
// loaded through /proc/self/fd/N with RTLD_NOW|RTLD_LOCAL.
//
// Contract: loading, unloading and isLoaded take the class lock (recursive);
// the fast path of instance reads the atomic loaded flag (acquire) without
// it. Functors are written only while loading and read-only afterwards.
//
//   if (GXGllVeneer* v = GXGllVeneer::instance()) v->GpsHalKickGll();
#pragma once

#include <atomic>
#include <string>

#include "geofixd/Daemon/Providers/Location/GPS/SafeFunctor.h"
#include "platform/gnssengine/Gll.h"

class BasicMutex;

class GXGllVeneer {
 public:
  virtual ~GXGllVeneer();

  // The veneer, null on hardware without the engine; loads the library when
  // not yet loaded (and tries again at each call while that fails).
  static GXGllVeneer* instance();
  static bool isLoaded();
  static void ensureLoaded();

  void initialize_gll(const std::string& path);
  void unload();

  SafeFunctor<int, GlEngine*, unsigned long> GlctAbort{"pf_GlctAbort"};
  SafeFunctor<int, GlEngine*, int> GlctEnablePowerSave{"pf_GlctEnablePowerSave"};
  SafeFunctor<void, GlEngine*> GlctExit{"pf_GlctExit"};
  SafeFunctor<int, GlEngine*, int> GlctExitAfterStop{"pf_GlctExitAfterStop"};
  SafeFunctor<int, GlEngine*> GlctForceReadLTOFile{"pf_GlctForceReadLTOFile"};
  SafeFunctor<void, GlEngine*, unsigned long> GlctMarkToIgnore{"pf_GlctMarkToIgnore"};
  SafeFunctor<void, GlEngine*, unsigned long, unsigned long> GlctMarkToIgnoreAndSpoof{"pf_GlctMarkToIgnoreAndSpoof"};
  SafeFunctor<GlctRequest*, GlctRequestType, GlEngine*> GlctReqCreateDefault{"pf_GlctReqCreateDefault"};
  SafeFunctor<int, GlEngine*, GlctRequest*> GlctReqStart{"pf_GlctReqStart"};
  SafeFunctor<void, GlEngine*, GlctRequest*> GlctReqStop{"pf_GlctReqStop"};
  SafeFunctor<void, GlEngine*> GlctReqStopAll{"pf_GlctReqStopAll"};
  SafeFunctor<int, GlEngine*, GL_FREQ*> GlctSetReferenceFreq{"pf_GlctSetReferenceFreq"};
  SafeFunctor<int, GlEngine*, GL_ASS_POS_QUAL*, unsigned long> GlctSetReferenceLocationAndAge{
      "pf_GlctSetReferenceLocationAndAge"};
  SafeFunctor<int, GlEngine*, GL_REF_TIME*> GlctSetReferenceTime{"pf_GlctSetReferenceTime"};
  SafeFunctor<int, GlEngine*, GL_REF_TIME*, unsigned long> GlctSetReferenceTimeAndUnc{"pf_GlctSetReferenceTimeAndUnc"};
  SafeFunctor<int, GlEngine*> GlctWriteNvMem{"pf_GlctWriteNvMem"};
  SafeFunctor<unsigned long, GpsHalConfig*> GpsHalGetTimer{"pf_GpsHalGetTimer"};
  SafeFunctor<void> GpsHalKickGll{"pf_GpsHalKickGll"};
  SafeFunctor<void, int> GpsHalLtoDisable{"pf_GpsHalLtoDisable"};
  SafeFunctor<void, int> GpsHalEnableSignalHandlers{"pf_GpsHalEnableSignalHandlers"};
  SafeFunctor<int, GpsHalConfig*> GpsRun_104550{"pf_GpsRun_104550"};
  SafeFunctor<void, GllAssertCallback> GllSetAssertCallback{"pf_GllSetAssertCallback"};
  SafeFunctor<void, GllRequestorRegistration> GllSetRequestorRegistrationCallback{
      "pf_GllSetRequestorRegistrationCallback"};
  SafeFunctor<void> GpsHalPlatfCloseLogFile{"pf_GpsHalPlatfCloseLogFile"};
  SafeFunctor<void, int> GpsHalRefFreqResponse{"pf_GpsHalRefFreqResponse"};

  // The engine's platform-layer objects; placeholders of the daemon until loaded.
  GpsHalPlatf* otHalPlatf;
  GllConfigDefaults* dfltGllConfig;
  GllFarStart* dfltFarStart;

  void* handle = nullptr;
  std::string path;

  // The platform folder the library is looked for in.
  static constexpr const char* kLibraryFolder = "/usr/lib/gnss/";

 protected:
  explicit GXGllVeneer(std::string path);

  static BasicMutex& classLock();
  static std::atomic<GXGllVeneer*> sInstance;
  static std::atomic<bool> sLoaded;
};

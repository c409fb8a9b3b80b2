#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllVeneer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestMgr.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllVeneer90.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "platform/gnssengine/GllTrust.h"
#include "platform/paths/Paths.h"

namespace {

// Where the data pointers rest until the library's own objects replace them.
GpsHalPlatf placeholderHalPlatf{};
GllConfigDefaults placeholderGllConfig{};
GllFarStart placeholderFarStart{};

template <class F>
void bind(void* handle, F& functor, const char* name) {
  void* symbol = ::dlsym(handle, name);
  if (!symbol) {
    GXLOG_ERROR("failed to load symbol for func %s\n", name);
    GXASSERT(false);
  }
  functor.fn = reinterpret_cast<typename F::Function>(symbol);
}

template <class T>
void bindObject(void* handle, T*& pointer, const char* name) {
  void* symbol = ::dlsym(handle, name);
  if (!symbol) {
    GXLOG_ERROR("failed to load symbol for obj %s\n", name);
    GXASSERT(false);
  }
  pointer = static_cast<T*>(symbol);
}

}  // namespace

std::atomic<GXGllVeneer*> GXGllVeneer::sInstance{nullptr};
std::atomic<bool> GXGllVeneer::sLoaded{false};

BasicMutex& GXGllVeneer::classLock() {
  // Never destroyed: the engine's threads may still ask at process exit.
  static BasicMutex* lock = new BasicMutex("GXGllVeneer", true, true);
  return *lock;
}

GXGllVeneer::GXGllVeneer(std::string libraryPath)
    : otHalPlatf(&placeholderHalPlatf),
      dfltGllConfig(&placeholderGllConfig),
      dfltFarStart(&placeholderFarStart),
      path(std::move(libraryPath)) {}

GXGllVeneer::~GXGllVeneer() { unload(); }

GXGllVeneer* GXGllVeneer::instance() {
  if (sLoaded.load(std::memory_order_acquire)) return sInstance.load(std::memory_order_acquire);
  const int hardware = GXPlatformInfo::instance().getHardwareType();
  std::lock_guard lock(classLock());
  if (!sLoaded.load(std::memory_order_acquire)) {
    if (hardware >= 0 && hardware <= 13 && ((0x2600u >> hardware) & 1u) != 0) {
      static std::once_flag once;
      std::call_once(once, [] { GXGllVeneer90::create(); });
    }
    if (GXGllVeneer* veneer = sInstance.load(std::memory_order_acquire)) veneer->initialize_gll(veneer->path);
  }
  return sInstance.load(std::memory_order_acquire);
}

bool GXGllVeneer::isLoaded() {
  std::lock_guard lock(classLock());
  return sLoaded.load(std::memory_order_acquire);
}

void GXGllVeneer::ensureLoaded() {
  std::lock_guard lock(classLock());
  GXGllVeneer* veneer = sInstance.load(std::memory_order_acquire);
  if (veneer && !sLoaded.load(std::memory_order_acquire)) veneer->initialize_gll(veneer->path);
}

void GXGllVeneer::initialize_gll(const std::string& libraryPath) {
  if (sLoaded.load(std::memory_order_acquire)) return;
  std::lock_guard lock(classLock());
  if (sLoaded.load(std::memory_order_acquire)) return;
  if (handle) {
    GXLOG_ERROR("library already loaded\n");
  } else {
    // A bare name is looked for in the platform's engine folder only.
    const std::string full = libraryPath.find('/') == std::string::npos
                                 ? plat::paths::map(std::string(kLibraryFolder) + libraryPath)
                                 : libraryPath;
    std::string why;
    const int fd = GllTrust::open(full, O_PATH, why);
    if (fd >= 0) {
      const std::string viaFd = "/proc/self/fd/" + std::to_string(fd);
      handle = ::dlopen(viaFd.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) why = ::dlerror();
      ::close(fd);
    }
    if (!handle) {
      GXLOG_ERROR("failed to load library %s\n", full.c_str());
      GXLOG("Generic", kGXLogStatus, "library refused: %s\n", why.c_str());
      return;
    }
    GXLOG("Generic", kGXLogStatus, "library %s loaded\n", full.c_str());
  }
  bind(handle, GlctAbort, "GlctAbort");
  bind(handle, GlctEnablePowerSave, "GlctEnablePowerSave");
  bind(handle, GlctExit, "GlctExit");
  bind(handle, GlctExitAfterStop, "GlctExitAfterStop");
  bind(handle, GlctForceReadLTOFile, "GlctForceReadLTOFile");
  bind(handle, GlctMarkToIgnore, "GlctMarkToIgnore");
  bind(handle, GlctMarkToIgnoreAndSpoof, "GlctMarkToIgnoreAndSpoof");
  bind(handle, GlctReqCreateDefault, "GlctReqCreateDefault");
  bind(handle, GlctReqStart, "GlctReqStart");
  bind(handle, GlctReqStop, "GlctReqStop");
  bind(handle, GlctReqStopAll, "GlctReqStopAll");
  bind(handle, GlctSetReferenceFreq, "GlctSetReferenceFreq");
  bind(handle, GlctSetReferenceLocationAndAge, "GlctSetReferenceLocationAndAge");
  bind(handle, GlctSetReferenceTime, "GlctSetReferenceTime");
  bind(handle, GlctSetReferenceTimeAndUnc, "GlctSetReferenceTimeAndUnc");
  bind(handle, GlctWriteNvMem, "GlctWriteNvMem");
  bind(handle, GpsHalGetTimer, "GpsHalGetTimer");
  bind(handle, GpsHalKickGll, "GpsHalKickGll");
  bind(handle, GpsHalLtoDisable, "GpsHalLtoDisable");
  bind(handle, GpsHalEnableSignalHandlers, "GpsHalEnableSignalHandlers");
  bind(handle, GpsRun_104550, "GpsRun_104550");
  bind(handle, GllSetAssertCallback, "GllSetAssertCallback");
  bind(handle, GllSetRequestorRegistrationCallback, "GllSetRequestorRegistrationCallback");
  bind(handle, GpsHalPlatfCloseLogFile, "GpsHalPlatfCloseLogFile");
  bind(handle, GpsHalRefFreqResponse, "GpsHalRefFreqResponse");
  bindObject(handle, otHalPlatf, "_otHalPlatf");
  bindObject(handle, dfltGllConfig, "_dfltGllConfig");
  bindObject(handle, dfltFarStart, "_dfltFarStart");
  GllSetRequestorRegistrationCallback(&ZarvoRequestorRegistration);
  GllSetAssertCallback(&ZarvoGllAssertCallback);
  sLoaded.store(true, std::memory_order_release);
}

void GXGllVeneer::unload() {
  std::lock_guard lock(classLock());
  if (handle) {
    ::dlclose(handle);
    handle = nullptr;
  }
  sLoaded.store(false, std::memory_order_release);
}

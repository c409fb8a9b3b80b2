// A daemon-side setter's way to the engine, per call: setTimeAiding stores
// the time and kicks the engine, whose thread wakes, calls the manager's event
// entry and pushes the time with GlctSetReferenceTime, which signals the
// caller here. Its floor, in the same run, is the bare wake-up it stands on:
// an eventfd ping-pong between two threads. The installed engine runs a
// session without a source; STATUS records are off, as in a daemon logging at
// its default level, and the engine's own lines go to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestMgr.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllVeneer.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "platform/device/DeviceInfo.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

int pushedFd = -1;
int (*originalSetTime)(GlEngine*, GL_REF_TIME*) = nullptr;

int signallingSetTime(GlEngine* engine, GL_REF_TIME* time) {
  const int rc = originalSetTime(engine, time);
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(pushedFd, &one, sizeof one);
  return rc;
}

std::string builtEngine() {
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  return (exe.parent_path().parent_path() / "lib/gnss/libgll.dylib").string();
}

struct Session {
  Session() {
    const std::filesystem::path lib = plat::paths::map("/usr/lib/gnss/libgll.dylib");
    std::filesystem::create_directories(lib.parent_path());
    ::chmod(lib.parent_path().c_str(), 0755);
    std::filesystem::copy_file(builtEngine(), lib);
    ::chmod(lib.c_str(), 0755);
    plat::ValueRef info = plat::Value::dictionary();
    info->setEntry("IsSimulator", plat::Value::boolean(false));
    plat::ValueRef types = plat::Value::array();
    types->append(plat::Value::string("GnssReceiver1,1"));
    info->setEntry("DeviceTypes", types);
    std::vector<uint8_t> bytes;
    plat::plist::encode(*info, plat::plist::Format::Binary, bytes);
    const std::filesystem::path device = plat::paths::map(plat::device::kInfoPath);
    std::filesystem::create_directories(device.parent_path());
    std::ofstream(device, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    const std::filesystem::path conf = plat::paths::map("/etc/gnss/gll.conf");
    std::filesystem::create_directories(conf.parent_path());
    ::chmod(conf.parent_path().c_str(), 0755);
    std::ofstream(conf) << "GX-fix-periodic 1\n";
    ::chmod(conf.c_str(), 0644);
    plat::prefs::resetCacheForTesting();
    GXPlatformInfo::resetCachesForTesting();

    GXLog::instance()->resetForTesting();
    auto s = std::make_shared<GXSettings>("com.zarvo.geofixd", false);
    s->defaults().set("LogFileLevel", 1);
    s->defaults().set("LogBufferLevel", -1);
    s->defaults().set("LogConsoleLevel", -1);
    s->defaults().set("LogFile", root.path("/bench.log"));
    GXLog::instance()->setSettings(s);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDERR_FILENO);
    ::close(null);

    GXGllVeneer* veneer = GXGllVeneer::instance();
    if (!veneer || !GXGllVeneer::isLoaded()) std::abort();
    pushedFd = ::eventfd(0, EFD_CLOEXEC);
    originalSetTime = veneer->GlctSetReferenceTime.fn;
    veneer->GlctSetReferenceTime.fn = &signallingSetTime;
    if (veneer->GpsRun_104550(nullptr) != 0) std::abort();
    while (!GXGllRequestMgr::instance()->isEngineRunning()) std::this_thread::yield();
  }
  plat::testing::ScopedPlatformRoot root;
};

Session& session() {
  static Session s;
  return s;
}

void BM_SetterKickToPushedAiding(benchmark::State& state) {
  session();
  GXGllRequestMgr* mgr = GXGllRequestMgr::instance();
  double tow = 0;
  for (auto _ : state) {
    mgr->setTimeAiding(2347, tow);
    uint64_t n = 0;
    benchmark::DoNotOptimize(::read(pushedFd, &n, sizeof n));
    tow += 1.0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetterKickToPushedAiding)->UseRealTime();

void BM_EventfdPingPongFloor(benchmark::State& state) {
  const int ping = ::eventfd(0, EFD_CLOEXEC);
  const int pong = ::eventfd(0, EFD_CLOEXEC);
  std::atomic<bool> done{false};
  std::thread echo([&] {
    uint64_t n = 0;
    while (::read(ping, &n, sizeof n) == sizeof n && !done.load()) {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t w = ::write(pong, &one, sizeof one);
    }
  });
  const uint64_t one = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(::write(ping, &one, sizeof one));
    uint64_t n = 0;
    benchmark::DoNotOptimize(::read(pong, &n, sizeof n));
  }
  done = true;
  [[maybe_unused]] ssize_t w = ::write(ping, &one, sizeof one);
  echo.join();
  ::close(ping);
  ::close(pong);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventfdPingPongFloor)->UseRealTime();

}  // namespace

// gx-gnss: runs the GNSS engine outside the daemon, as the daemon would (the
// veneer loads <root>/usr/lib/gnss/libgll.dylib on the GNSS receiver's
// hardware, the request manager answers the engine), and prints the log.
//
//   gx-gnss run --seconds N    a session of N seconds under <root>/etc/gnss/gll.conf,
//                              then an orderly stop; the log on standard output
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestMgr.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllVeneer.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: gx-gnss run --seconds N\n");
  return 2;
}

template <class Done>
bool waitFor(Done done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "run") != 0 || std::strcmp(argv[2], "--seconds") != 0) return usage();
  char* end = nullptr;
  const double seconds = std::strtod(argv[3], &end);
  if (end == argv[3] || *end != '\0' || !(seconds >= 0 && seconds <= 86400)) return usage();

  // One stream: the daemon's records and the engine's own lines, in order.
  std::fflush(stdout);
  ::dup2(STDOUT_FILENO, STDERR_FILENO);
  GXLogEnableStandardError(nullptr);

  GXGllVeneer* veneer = GXGllVeneer::instance();
  if (!veneer) {
    std::fprintf(stderr, "gx-gnss: this hardware has no GNSS engine\n");
    return 1;
  }
  if (!GXGllVeneer::isLoaded()) {
    std::fprintf(stderr, "gx-gnss: the engine library did not load\n");
    return 1;
  }
  GXGllRequestMgr* mgr = GXGllRequestMgr::instance();
  if (veneer->GpsRun_104550(nullptr) != 0) {
    std::fprintf(stderr, "gx-gnss: the engine did not start\n");
    return 1;
  }
  if (!waitFor([&] { return mgr->isEngineRunning(); }, 10)) {
    std::fprintf(stderr, "gx-gnss: the engine never started its requestor\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  mgr->stopLocationManager(GXGllRequestMgr::kStopExit);
  if (!waitFor([&] { return mgr->getState() == GXGllRequestMgr::kIdle; }, 10)) {
    std::fprintf(stderr, "gx-gnss: the engine did not end its session\n");
    return 1;
  }
  GXLogFlush();
  return 0;
}

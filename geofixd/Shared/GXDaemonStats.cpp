#include "geofixd/Shared/GXDaemonStats.h"

#include <atomic>
#include <mutex>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

constexpr double kStatsStoreInterval = 600.0;
std::once_flag gStatsOnce;
std::atomic<GXDaemonStats*> gStats{nullptr};

}  // namespace

GXDaemonStats::GXDaemonStats() : GXPersistentStore(GXSilo::main(), "stats", kDomainCache, 0, 2) {}

GXDaemonStats* GXDaemonStats::instance() {
  std::call_once(gStatsOnce, [] {
    auto* stats = new GXDaemonStats;  // process-wide, never deleted
    {
      GXMutexGuard guard(stats->fMutex);
      stats->setStoreInterval(kStatsStoreInterval, &GXDaemonStats::timerFired, stats);
    }
    gStats = stats;
  });
  return gStats;
}

void GXDaemonStats::shutdownInstance() {
  GXDaemonStats* stats = gStats;
  if (stats == nullptr) return;
  {
    GXMutexGuard guard(stats->fMutex);
    stats->setStoreInterval(0, nullptr, nullptr);
  }
  if (!stats->store()) GXLOG_ERROR("could not store stats data \n");
}

bool GXDaemonStats::store() {
  GXMutexGuard guard(fMutex);
  return GXPersistentStore::store();
}

void GXDaemonStats::timerFired(plat::RunLoopTimer&, void* info) {
  auto* stats = static_cast<GXDaemonStats*>(info);
  stats->getSilo()->assertInside();
  GXMutexGuard guard(stats->fMutex);
  stats->storeAndRearm();
}

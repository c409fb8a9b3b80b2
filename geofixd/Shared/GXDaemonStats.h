// GXDaemonStats: the daemon's metrics store, the persistent store "stats" in
// the daemon cache directory.
//
// instance() makes it on the first call (once, also under concurrent first
// calls) and arms its periodic store every 600 seconds on the daemon run
// loop; shutdownInstance() writes it once more and turns the periodic store
// off. The store's operations hold its mutex "GXDaemonStats".
//
//   GXDaemonStats::instance();          // at start-up
//   GXDaemonStats::shutdownInstance();  // in the final save
#pragma once

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Utilities/GXPersistentStore.h"

class GXDaemonStats : public GXPersistentStore {
 public:
  static GXDaemonStats* instance();
  // Stores a store that was made; logs "could not store stats data \n" at
  // "ERROR" when the write fails. Never makes one.
  static void shutdownInstance();

  bool store() override;

 private:
  GXDaemonStats();
  static void timerFired(plat::RunLoopTimer& timer, void* info);

  mutable BasicMutex fMutex{"GXDaemonStats", true, true};
};

// GXIoManager: serves the registered byte-stream sources (GXDataSource) on
// three threads of its own, so that a terminal's blocking read or write never
// stalls a silo or the process reactor: a read thread (epoll on the started
// sources' descriptors), a write thread (sources that asked to write) and a
// watch thread that re-opens closed sources (an epoll queue over a wake pipe
// and inotify; once a second while any source is polled). A source may
// instead have a blocking watch thread of its own.
//
// Contract:
// - instance() is the process's manager, made on first use, never destroyed.
//   Tests make managers of their own; destruction stops and joins every
//   thread, and its sources are destroyed before it.
// - start/stop run the threads; stop closes every source and returns once
//   every IO thread is parked (no wake-ups until the next start).
// - Sources may be registered and removed while the manager runs; removal
//   waits for an IO thread that is inside the source (so never remove a
//   source from its own listener's callback). stop() must not be called from
//   an IO thread either: it waits for them all.
// - The mutex "IoManager Mutex" guards the manager; a source's mutex is taken
//   before it. The IO threads never hold it while they call a source.
//
//   GXIoManager& io = GXIoManager::instance();
//   io.start();
//   GXDataSourceSerial serial(&listener, "/dev/ttyUSB0", 256);  // polled
//   ...
//   io.stop();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/CSI/Condition.h"

class GXDataSource;

class GXIoManager {
 public:
  enum WatchKind : int32_t {
    kWatchNone = 0,
    kWatchNotification = 1,
    kWatchPath = 2,
    kWatchPolling = 3,
    kWatchThreadRequested = 4,
    kWatchThreadRunning = 5,
    kWatchRemoving = -1,
  };

  static GXIoManager& instance();

  GXIoManager();
  ~GXIoManager();
  GXIoManager(const GXIoManager&) = delete;
  GXIoManager& operator=(const GXIoManager&) = delete;

  bool start();
  bool stop();
  bool isRunning();

  bool registerSource(GXDataSource* source, bool drainOnClose);
  // A null source matches the first entry.
  bool deregisterSource(GXDataSource* source);

  // Each starts a watch on a source that has none; false when the source is
  // not registered or already watched.
  bool watchNotification(GXDataSource* source, const std::string& name);
  bool watchPath(GXDataSource* source, const std::string& path);
  bool watchPolling(GXDataSource* source);
  bool watchThread(GXDataSource* source);

  void notifyWritePending();
  // One byte into the loop's wake pipe; no lock taken.
  void wakeReadLoop();
  void wakeWatchLoop();

  // The kind of watch of a registered source (kWatchNone when unknown).
  WatchKind watchKind(GXDataSource* source);
  int32_t pollCount();
  // Test hook: the count as a bookkeeping fault would leave it.
  void resetPollCountForTesting();

 private:
  struct SourceEntry;
  using EntryList = std::vector<std::shared_ptr<SourceEntry>>;

  void readLoop();
  void writeLoop();
  void watchLoop();
  void blockingWatchLoop(std::shared_ptr<SourceEntry> entry);
  // Waits on the parking condition, telling stop() when every IO thread is
  // parked; the caller has counted itself out.
  void parkOnce();
  std::shared_ptr<SourceEntry> findEntry_nl(GXDataSource* source);
  // Runs `call` on the source of `entry` with the manager's mutex released;
  // false (nothing run) when the entry was removed.
  template <typename Call>
  bool callSource(const std::shared_ptr<SourceEntry>& entry, Call&& call);
  void drainWatchEvents();

  BasicMutex fMutex;
  Condition fParking;
  Condition fShutdownSync;
  // Signalled when the last IO thread leaves a removed entry's source.
  Condition fEntryIdle;
  EntryList fEntries;
  int fReadWake[2] = {-1, -1};
  int fWatchWake[2] = {-1, -1};
  int fReadQueue = -1;
  int fWatchQueue = -1;
  int fInotify = -1;
  int32_t fActiveThreads = 0;
  int32_t fPollCount = 0;
  bool fShutdown = false;
  bool fRunning = false;
  bool fParkingRequested = false;
  bool fWriteRequested = false;
  std::thread fReadThread;
  std::thread fWriteThread;
  std::thread fWatchThread;
};

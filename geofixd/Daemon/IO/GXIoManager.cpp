/*
 * Keeps a list of registered sources under one mutex and serves it from several loops, each of
 * which copies the list and releases the mutex while it is inside a source. watchLoop opens closed
 * sources, readLoop waits on the descriptors of started and closing ones, and writeLoop runs a
 * pass when a write was requested. A blocking watch thread opens nothing itself; it wakes
 * watchLoop. A source must be registered before it can be watched. Idle loops park on fParking,
 * and fActiveThreads tells stop() when the last has done so.
 */
#include "geofixd/Daemon/IO/GXIoManager.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/IO/GXDataSource.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/notify/SystemNotificationCenter.h"

namespace {

// What a notification observer wakes: the centre may still run a callback
// after removeObserver returns on another thread, so the callback reaches the
// pipe only through this record, which the manager empties before closing it.
struct WakeTarget {
  // Held across the write too, so once fd has been set to -1 under it, no callback can still be
  // writing to the pipe.
  std::mutex mutex;
  int fd = -1;
  void wake() {
    std::lock_guard<std::mutex> guard(mutex);
    if (fd >= 0) (void)!::write(fd, "n", 1);
  }
};

// Both ends are non-blocking: drain() ends at an empty pipe instead of hanging, and a write to a
// full pipe fails at once, which loses nothing because the unread bytes already wake the reader.
void makePipe(int fds[2]) {
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
}

// Empties the pipe, so many wake bytes count as one: 300 pending bytes take reads of 256 and 44,
// and the next read fails and ends the loop.
void drain(int fd) {
  char bytes[256];
  while (::read(fd, bytes, sizeof bytes) > 0) {
  }
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// Loops work on copied lists of shared pointers, so an entry may outlive its place in fEntries.
// The pointer keeps the entry alive but not the source; `removed` and `users` protect that, and
// both change only under the manager's mutex.
struct GXIoManager::SourceEntry {
  WatchKind watchKind = kWatchNone;
  GXDataSource* source = nullptr;
  std::string name;
  std::thread thread;
  // The inotify watch of the source's directory (kWatchPath).
  int32_t descriptor = -1;
  // The notification observer (kWatchNotification); 0 when none.
  uint64_t token = 0;
  bool drainOnClose = false;
  // Set once the entry left the list; IO threads holding it call nothing more.
  bool removed = false;
  // IO threads inside the source right now.
  int32_t users = 0;
  std::shared_ptr<WakeTarget> wake;
  // The watch loop's last open attempt (written by the watch thread only).
  std::chrono::steady_clock::time_point lastOpen{};
};

GXIoManager& GXIoManager::instance() {
  // Only the pointer is static, so no destructor runs at process exit to join threads or wait for
  // sources.
  static GXIoManager* const manager = new GXIoManager();
  return *manager;
}

GXIoManager::GXIoManager() : fMutex("IoManager Mutex", false, true) {
  makePipe(fReadWake);
  makePipe(fWatchWake);
  fReadQueue = ::epoll_create1(EPOLL_CLOEXEC);
  fWatchQueue = ::epoll_create1(EPOLL_CLOEXEC);
  fInotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fReadQueue < 0 || fWatchQueue < 0 || fInotify < 0)
    throw std::system_error(errno, std::generic_category(), "epoll/inotify");
  epoll_event event{};
  // Level-triggered: a descriptor that still has unread data is reported again by the next wait.
  event.events = EPOLLIN;
  event.data.fd = fReadWake[0];
  ::epoll_ctl(fReadQueue, EPOLL_CTL_ADD, fReadWake[0], &event);
  event.data.fd = fWatchWake[0];
  ::epoll_ctl(fWatchQueue, EPOLL_CTL_ADD, fWatchWake[0], &event);
  event.data.fd = fInotify;
  ::epoll_ctl(fWatchQueue, EPOLL_CTL_ADD, fInotify, &event);
  // The threads come last because their loops use the descriptors above; with fRunning still false
  // they park until start().
  fReadThread = std::thread([this] { readLoop(); });
  fWriteThread = std::thread([this] { writeLoop(); });
  fWatchThread = std::thread([this] { watchLoop(); });
}

// The order matters. stop() parks the loops, the null removals empty the list and join blocking
// watch threads, and only then is fShutdown set. A loop may sit in epoll_wait or on fParking, so
// both are woken, and descriptors are closed after the joins because a loop could still be using
// them.
GXIoManager::~GXIoManager() {
  stop();
  while (deregisterSource(nullptr)) {
  }
  fMutex.lock();
  fShutdown = true;
  fMutex.unlock();
  wakeReadLoop();
  wakeWatchLoop();
  fParking.broadcast();
  fReadThread.join();
  fWriteThread.join();
  fWatchThread.join();
  closeFd(fReadWake[0]);
  closeFd(fReadWake[1]);
  closeFd(fWatchWake[0]);
  closeFd(fWatchWake[1]);
  closeFd(fReadQueue);
  closeFd(fWatchQueue);
  closeFd(fInotify);
}

bool GXIoManager::start() {
  GXMutexGuard guard(fMutex);
  // Refused while a stop() is under way, even once fRunning is false, because its last step closes
  // sources and relies on the loops staying parked.
  if (fRunning || fShutdown || fParkingRequested) return false;
  fRunning = true;
  fParking.broadcast();
  return true;
}

bool GXIoManager::isRunning() {
  GXMutexGuard guard(fMutex);
  return fRunning;
}

int32_t GXIoManager::pollCount() {
  GXMutexGuard guard(fMutex);
  return fPollCount;
}

void GXIoManager::resetPollCountForTesting() {
  GXMutexGuard guard(fMutex);
  fPollCount = 0;
}

GXIoManager::WatchKind GXIoManager::watchKind(GXDataSource* source) {
  GXMutexGuard guard(fMutex);
  auto entry = findEntry_nl(source);
  return entry ? entry->watchKind : kWatchNone;
}

void GXIoManager::wakeReadLoop() { (void)!::write(fReadWake[1], "r", 1); }
void GXIoManager::wakeWatchLoop() { (void)!::write(fWatchWake[1], "w", 1); }

// The flag carries the request, not the broadcast: a write loop busy with a pass finds it set
// afterwards and makes another. Several requests before a pass merge into one.
void GXIoManager::notifyWritePending() {
  GXMutexGuard guard(fMutex);
  fWriteRequested = true;
  fParking.broadcast();
}

// Needs fMutex held. The destructor passes null to empty the list entry by entry; the watch
// methods must therefore reject null themselves.
std::shared_ptr<GXIoManager::SourceEntry> GXIoManager::findEntry_nl(GXDataSource* source) {
  for (const auto& entry : fEntries)
    if (!source || entry->source == source) return entry;
  return nullptr;
}

// Call with fMutex held; it is held again on return, but the list and any flag may have changed
// meanwhile, so callers iterate over a copy and test fRunning again. The raised `users` count
// keeps deregisterSource() from returning while the call runs.
template <typename Call>
bool GXIoManager::callSource(const std::shared_ptr<SourceEntry>& entry, Call&& call) {
  if (entry->removed) return false;
  ++entry->users;
  fMutex.unlock();
  call(entry->source);
  fMutex.lock();
  if (--entry->users == 0 && entry->removed) fEntryIdle.broadcast();
  return true;
}

// Callers must loop on their own condition: fParking is shared by start, stop, write requests and
// removals, so waking says only that something changed.
void GXIoManager::parkOnce() {
  if (fActiveThreads == 0) fShutdownSync.broadcast();
  fParking.wait(fMutex, -1);
}

bool GXIoManager::registerSource(GXDataSource* source, bool drainOnClose) {
  auto entry = std::make_shared<SourceEntry>();
  entry->source = source;
  entry->drainOnClose = drainOnClose;
  GXMutexGuard guard(fMutex);
  // Duplicates are not looked for: a source registered twice has two entries and needs two
  // removals.
  fEntries.push_back(std::move(entry));
  return true;
}

bool GXIoManager::deregisterSource(GXDataSource* source) {
  fMutex.lock();
  auto entry = findEntry_nl(source);
  if (!entry) {
    fMutex.unlock();
    return false;
  }
  switch (entry->watchKind) {
    case kWatchNotification:
      if (entry->token) plat::SystemNotificationCenter::shared().removeObserver(entry->token);
      if (entry->wake) {
        // Taking this lock under fMutex cannot deadlock, since wake() never takes fMutex.
        std::lock_guard<std::mutex> guard(entry->wake->mutex);
        entry->wake->fd = -1;
      }
      entry->token = 0;
      entry->descriptor = -1;
      break;
    case kWatchPath:
      if (entry->descriptor >= 0) {
        // One inotify watch serves every source of a directory.
        const bool shared = std::any_of(fEntries.begin(), fEntries.end(), [&](const auto& other) {
          return other != entry && other->watchKind == kWatchPath && other->descriptor == entry->descriptor;
        });
        if (!shared) ::inotify_rm_watch(fInotify, entry->descriptor);
        entry->descriptor = -1;
      }
      break;
    case kWatchPolling:
      // Each polled entry accounts for one. The count must not go negative: from -1, the next
      // watchPolling() would not see 0 and would leave the watch loop asleep.
      if (fPollCount < 1) {
        GXLOG_ERROR("Poll count underflow!!!\n");
        fPollCount = 0;
      } else {
        --fPollCount;
      }
      break;
    case kWatchThreadRequested:
    case kWatchThreadRunning:
      // Changed before unblocking, so the thread sees it when it next tests its loop condition.
      // The mutex is released because the thread needs it to leave; joining with it held would
      // deadlock.
      entry->watchKind = kWatchRemoving;
      fMutex.unlock();
      entry->source->watchUnblock();
      fParking.broadcast();
      if (entry->thread.joinable()) entry->thread.join();
      fMutex.lock();
      break;
    default:
      break;
  }
  // Another removal of the same source may have taken it while a watch
  // thread was being joined.
  const auto at = std::find(fEntries.begin(), fEntries.end(), entry);
  if (at != fEntries.end()) fEntries.erase(at);
  // Bars new calls first, then waits out those in progress: with the read and write loops both
  // inside, users must fall from 2 to 0 before this returns.
  entry->removed = true;
  while (entry->users > 0) fEntryIdle.wait(fMutex, -1);
  fMutex.unlock();
  return true;
}

bool GXIoManager::watchNotification(GXDataSource* source, const std::string& name) {
  GXMutexGuard guard(fMutex);
  auto entry = findEntry_nl(source);
  if (!source || !entry || entry->watchKind != kWatchNone) return false;
  entry->watchKind = kWatchNotification;
  entry->name = name;
  // The arrival wakes the watch loop, which retries every closed source.
  entry->wake = std::make_shared<WakeTarget>();
  entry->wake->fd = fWatchWake[1];
  entry->token = plat::SystemNotificationCenter::shared().addObserver(
      name, [wake = entry->wake](const std::string&) { wake->wake(); });
  return true;
}

bool GXIoManager::watchPath(GXDataSource* source, const std::string& path) {
  GXMutexGuard guard(fMutex);
  auto entry = findEntry_nl(source);
  if (!source || !entry || entry->watchKind != kWatchNone) return false;
  entry->watchKind = kWatchPath;
  entry->name = path;
  const size_t slash = path.rfind('/');
  // The directory is watched because the file may not exist yet. "/dev/ttyUSB0" gives "/dev",
  // "/fifo" gives "/" (the plain substr would be empty) and "fifo" gives ".".
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int wd = ::inotify_add_watch(fInotify, directory.c_str(),
                                     IN_DELETE | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
  if (wd < 0) return false;
  entry->descriptor = wd;
  return true;
}

bool GXIoManager::watchPolling(GXDataSource* source) {
  GXMutexGuard guard(fMutex);
  auto entry = findEntry_nl(source);
  if (!source || !entry || entry->watchKind != kWatchNone) return false;
  entry->watchKind = kWatchPolling;
  // At zero the watch loop may be waiting without a time-out, so it must be woken. From 1 to 2 it
  // is already ticking and finds the new source within about a second.
  if (fPollCount++ == 0) wakeWatchLoop();
  return true;
}

bool GXIoManager::watchThread(GXDataSource* source) {
  GXMutexGuard guard(fMutex);
  auto entry = findEntry_nl(source);
  if (!source || !entry || entry->watchKind != kWatchNone) return false;
  // Set before the thread exists, because the thread leaves at once on any other kind. It cannot
  // look before this method releases fMutex, by which time entry->thread is assigned.
  entry->watchKind = kWatchThreadRequested;
  try {
    entry->thread = std::thread([this, entry] { blockingWatchLoop(entry); });
  } catch (const std::system_error& e) {
    // The source's own mutex comes before ours: its device is not named here.
    GXLOG_ERROR("could not start a blocking watch thread: %s\n", e.what());
    entry->watchKind = kWatchNone;
    return false;
  }
  return true;
}

bool GXIoManager::stop() {
  fMutex.lock();
  if (!fRunning || fParkingRequested) {
    fParking.broadcast();
    fMutex.unlock();
    return true;
  }
  // Parks the watch loop first so that it does not reopen what is closed below, while fRunning
  // stays true for the read and write loops to finish closing sources.
  fParkingRequested = true;
  wakeWatchLoop();
  fParking.broadcast();
  EntryList entries = fEntries;
  for (const auto& entry : entries)
    callSource(entry, [](GXDataSource* s) {
      if (s->getState() != GXDataSource::kClosed) s->close();
    });
  for (const auto& entry : entries)
    callSource(entry, [](GXDataSource* s) {
      // A draining source finishes its write first.
      if (s->getState() == GXDataSource::kClosing) ::sleep(1);
    });
  fRunning = false;
  wakeReadLoop();
  fParking.broadcast();
  // A blocking watch may wait for a device indefinitely: let it return so its
  // thread parks too.
  for (const auto& entry : entries)
    if (entry->watchKind == kWatchThreadRunning) callSource(entry, [](GXDataSource* s) { s->watchUnblock(); });
  while (fActiveThreads != 0) fShutdownSync.wait(fMutex, -1);
  // Taken afresh, as sources may have been registered while the mutex was released. Every loop is
  // parked now, so none is using a descriptor that forceClose() gives up.
  entries = fEntries;
  for (const auto& entry : entries)
    callSource(entry, [](GXDataSource* s) {
      if (s->getState() != GXDataSource::kClosed) s->forceClose();
    });
  fParkingRequested = false;
  fParking.broadcast();
  fMutex.unlock();
  return true;
}

void GXIoManager::readLoop() {
  pthread_setname_np(pthread_self(), "IoManagerRead");
  // Descriptors in the read queue (besides the wake pipe), and those epoll
  // refuses (plain files), which are always readable.
  std::vector<int> queued;
  std::vector<int> alwaysReady;
  std::vector<int> ready;
  epoll_event events[32];
  fMutex.lock();
  ++fActiveThreads;
  while (!fShutdown) {
    --fActiveThreads;
    while (!fRunning) {
      parkOnce();
      // Already counted out here, so this return must not decrement again; the decrement after the
      // loop serves the exit with the thread still counted in.
      if (fShutdown) {
        fMutex.unlock();
        return;
      }
    }
    ++fActiveThreads;

    // The set is rebuilt only after a wait returns, so a source that becomes started or closing
    // during the wait is noticed only through wakeReadLoop() or another ready descriptor.
    std::vector<int> wanted;
    // Closing sources of this set with nothing left to write: each is read
    // once more if readable (so the wait does not block), and only then
    // closed.
    std::vector<GXDataSource*> closing;
    EntryList entries = fEntries;
    for (const auto& entry : entries) {
      if (!fRunning) break;
      callSource(entry, [&](GXDataSource* s) {
        const GXDataSource::State state = s->getState();
        if (state != GXDataSource::kClosing && state != GXDataSource::kStarted) return;
        // One still writing waits: the write loop wakes us when it is done.
        if (state == GXDataSource::kClosing && !s->isWritePending()) closing.push_back(s);
        const int fd = s->getFileDescriptor();
        if (fd >= 0) wanted.push_back(fd);
      });
    }
    // Removal fails harmlessly for a descriptor that is already closed.
    for (int fd : queued)
      if (std::find(wanted.begin(), wanted.end(), fd) == wanted.end()) ::epoll_ctl(fReadQueue, EPOLL_CTL_DEL, fd, nullptr);
    queued.clear();
    alwaysReady.clear();
    for (int fd : wanted) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      // A descriptor closed and opened again under the same number left the
      // queue with its old file: modify, else add.
      if (::epoll_ctl(fReadQueue, EPOLL_CTL_MOD, fd, &event) == 0 ||
          ::epoll_ctl(fReadQueue, EPOLL_CTL_ADD, fd, &event) == 0)
        queued.push_back(fd);
      else if (errno == EPERM)
        alwaysReady.push_back(fd);
    }

    fMutex.unlock();
    // With an always-readable file or a source to close, the wait only collects what is ready now;
    // otherwise it sleeps until a descriptor or the wake pipe is readable.
    const int n = ::epoll_wait(fReadQueue, events, 32, alwaysReady.empty() && closing.empty() ? -1 : 0);
    fMutex.lock();
    if (n < 0) continue;
    ready = alwaysReady;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == fReadWake[0])
        drain(fReadWake[0]);
      else
        ready.push_back(events[i].data.fd);
    }
    entries = fEntries;
    for (const auto& entry : entries) {
      if (!fRunning) break;
      const bool drainOnClose = entry->drainOnClose;
      callSource(entry, [&](GXDataSource* s) {
        const GXDataSource::State state = s->getState();
        if (state != GXDataSource::kClosing && state != GXDataSource::kStarted) return;
        // Asked again, since the source may have closed or reopened during the wait and its
        // earlier number may be stale.
        const int fd = s->getFileDescriptor();
        if (fd >= 0 && std::find(ready.begin(), ready.end(), fd) != ready.end()) s->processRead();
        // A source that began closing during the wait is not in `closing`, so it gets another
        // round and its last read before it is closed.
        if (state == GXDataSource::kClosing && drainOnClose && !s->isWritePending() &&
            std::find(closing.begin(), closing.end(), s) != closing.end())
          s->forceClose();
      });
    }
  }
  --fActiveThreads;
  fMutex.unlock();
}

void GXIoManager::writeLoop() {
  pthread_setname_np(pthread_self(), "IoManagerWrite");
  fMutex.lock();
  ++fActiveThreads;
  while (!fShutdown) {
    --fActiveThreads;
    while (!fWriteRequested) {
      parkOnce();
      if (fShutdown) {
        fMutex.unlock();
        return;
      }
    }
    ++fActiveThreads;
    // Cleared before the pass, so a request made during it starts another instead of being lost.
    fWriteRequested = false;
    if (!fRunning) continue;  // dropped
    EntryList entries = fEntries;
    for (const auto& entry : entries) {
      if (!fRunning) break;
      const bool drainOnClose = entry->drainOnClose;
      callSource(entry, [&](GXDataSource* s) {
        const GXDataSource::State state = s->getState();
        if (state != GXDataSource::kClosing && state != GXDataSource::kStarted) return;
        s->processWrite();
        // The read loop passed over this source while its write was pending and may be asleep; it
        // checks again whether anything is left to write.
        if (state == GXDataSource::kClosing && drainOnClose) wakeReadLoop();
      });
    }
  }
  --fActiveThreads;
  fMutex.unlock();
}

// The events' contents are not needed, since the next pass tries every watched source that is
// closed. Draining comes before that pass, so a later change leaves the queue readable and ends
// the next wait at once.
void GXIoManager::drainWatchEvents() {
  drain(fWatchWake[0]);
  alignas(inotify_event) char bytes[4096];
  while (::read(fInotify, bytes, sizeof bytes) > 0) {
  }
}

void GXIoManager::watchLoop() {
  pthread_setname_np(pthread_self(), "IoManagerWatch");
  epoll_event events[4];
  fMutex.lock();
  ++fActiveThreads;
  while (!fShutdown) {
    --fActiveThreads;
    while ((!fRunning && !fShutdown) || fParkingRequested) parkOnce();
    if (fShutdown) {
      fMutex.unlock();
      return;
    }
    ++fActiveThreads;
    // The pass comes before the wait, so closed sources are tried as soon as the manager starts,
    // without any event.
    while (fRunning && !fParkingRequested && !fShutdown) {
      EntryList entries = fEntries;
      for (const auto& entry : entries) {
        if (!fRunning) break;
        const WatchKind kind = entry->watchKind;
        if (kind != kWatchNotification && kind != kWatchPath && kind != kWatchPolling && kind != kWatchThreadRunning)
          continue;
        // A polled source that closed right after opening (a plain file at
        // its end, a line that hangs up) waits for the next tick instead of
        // being opened again at once, over and over.
        const auto now = std::chrono::steady_clock::now();
        // Half a second is under the 1000 ms tick: a source opened at 0 ms whose hang-up wakes the
        // loop at 20 ms is skipped, and the tick about a second later opens it.
        if (kind == kWatchPolling && now - entry->lastOpen < std::chrono::milliseconds(500)) continue;
        callSource(entry, [&](GXDataSource* s) {
          if (s->getState() != GXDataSource::kClosed) return;
          entry->lastOpen = now;
          s->open();
        });
      }
      const int timeout = fPollCount > 0 ? 1000 : -1;
      fMutex.unlock();
      const int n = ::epoll_wait(fWatchQueue, events, 4, timeout);
      // Keeps a lasting epoll failure from turning the loop into a busy spin.
      if (n < 0 && errno != EINTR) ::sleep(1);
      if (n > 0) drainWatchEvents();
      fMutex.lock();
    }
  }
  --fActiveThreads;
  fMutex.unlock();
}

void GXIoManager::blockingWatchLoop(std::shared_ptr<SourceEntry> entry) {
  pthread_setname_np(pthread_self(), "IoManagerBlock");
  fMutex.lock();
  // A removal may have changed the kind before this thread first ran; it then leaves without ever
  // being counted active.
  if (entry->watchKind != kWatchThreadRequested) {
    fMutex.unlock();
    return;
  }
  entry->watchKind = kWatchThreadRunning;
  ++fActiveThreads;
  while (!fShutdown) {
    --fActiveThreads;
    while ((!fRunning || fParkingRequested) && !fShutdown && entry->watchKind == kWatchThreadRunning) parkOnce();
    if (fShutdown || entry->watchKind != kWatchThreadRunning) {
      fMutex.unlock();
      return;
    }
    ++fActiveThreads;
    fMutex.unlock();
    // Called without callSource(), so `users` does not cover it; the source stays valid because
    // deregisterSource() joins this thread before it returns.
    entry->source->watchBlock();
    // Also runs after a mere watchUnblock(), where it costs one extra pass at most.
    wakeWatchLoop();
    fMutex.lock();
  }
  --fActiveThreads;
  fMutex.unlock();
}

/*
 * Tracks the state of one device and turns state changes into wake-ups of the manager's loops and
 * calls to the listener. Methods ending in _nl assert that the caller holds fMutex, while
 * counterparts such as close() take it first. Opening, starting and closing take effect in
 * setState_nl(), which releases the mutex around listener calls, so the state may have changed by
 * the time it returns.
 */
#include "geofixd/Daemon/IO/GXDataSource.h"

#include <unistd.h>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/IO/GXIoManager.h"
#include "geofixd/Shared/GXLogInterface.h"

GXDataSource::GXDataSource(Listener* listener, const std::string& device, bool drainOnClose, GXIoManager* manager)
    : fListener(listener),
      fManager(manager ? manager : &GXIoManager::instance()),
      fMutex(("GXDataSource:" + device).c_str(), false, true),
      fDevice(device) {
  fRegistered = fManager->registerSource(this, drainOnClose);
  GXMutexGuard guard(fMutex);
  setState_nl(kClosed);
}

GXDataSource::~GXDataSource() { deregister(); }

void GXDataSource::deregister() {
  if (!fRegistered) return;
  // Cleared first, so a later call, such as the destructor's after an explicit deregister(), does
  // nothing.
  fRegistered = false;
  fManager->deregisterSource(this);
}

void GXDataSource::assertLocked() const { GXASSERT(fMutex.isLockedByCurrentThread()); }

const char* GXDataSource::stateName(State state) {
  switch (state) {
    case kUnknown: return "kUnknown";
    case kClosing: return "kClosing";
    case kClosed: return "kClosed";
    case kStopped: return "kStopped";
    case kStarted: return "kStarted";
    case kOpening: return "kOpening";
    case kOpened: return "kOpened";
  }
  return "kUnknown";
}

GXDataSource::State GXDataSource::getState() {
  GXMutexGuard guard(fMutex);
  return fState;
}

GXDataSource::State GXDataSource::getState_nl() {
  assertLocked();
  return fState;
}

std::string GXDataSource::getDevice() {
  GXMutexGuard guard(fMutex);
  return fDevice;
}

std::string GXDataSource::getDevice_nl() {
  assertLocked();
  return fDevice;
}

void GXDataSource::setDevice(const std::string& device) {
  GXMutexGuard guard(fMutex);
  setDevice_nl(device);
}

void GXDataSource::setDevice_nl(const std::string& device) {
  assertLocked();
  fDevice = device;
}

int32_t GXDataSource::close() {
  GXMutexGuard guard(fMutex);
  // A second close is refused with -1, whereas forceClose() still completes one that is in
  // kClosing.
  if (fState == kClosing || fState == kClosed) return -1;
  return close_nl();
}

int32_t GXDataSource::forceClose() {
  GXMutexGuard guard(fMutex);
  return forceClosing_nl();
}

int32_t GXDataSource::close_nl() {
  assertLocked();
  setState_nl(kClosing);
  return forceClosing_nl();
}

int32_t GXDataSource::forceClosing_nl() {
  assertLocked();
  if (fState == kClosed) return -1;
  setState_nl(kClosed);
  return 0;
}

int32_t GXDataSource::requestWrite() {
  GXMutexGuard guard(fMutex);
  // Set before the manager is notified, so a loop that wakes finds the request; repeated requests
  // merge into one flag.
  fWritePending = true;
  fManager->notifyWritePending();
  return 0;
}

bool GXDataSource::isWritePending() {
  GXMutexGuard guard(fMutex);
  return fWritePending;
}

bool GXDataSource::hasReadData() { return false; }

int32_t GXDataSource::processWrite_nl(int32_t count) {
  assertLocked();
  fWritePending = false;
  return count;
}

int32_t GXDataSource::handleReadData_nl(const uint8_t* bytes, int32_t count) {
  assertLocked();
  if (!fListener) return 0;
  // Unlocked so that the listener can call locking methods such as close(); callers must not rely
  // on state read before this call.
  fMutex.unlock();
  const int32_t consumed = fListener->handleReadData(bytes, count);
  fMutex.lock();
  return consumed;
}

int32_t GXDataSource::getWriteData_nl(uint8_t* buffer, int32_t capacity) {
  assertLocked();
  if (!fListener) return 0;
  fMutex.unlock();
  const int32_t count = fListener->getWriteData(buffer, capacity);
  fMutex.lock();
  return count;
}

void GXDataSource::watchBlock() {
  GXLOG_ERROR("%s: Need to override this method\n", getDevice().c_str());
  ::sleep(1);
}

void GXDataSource::watchUnblock() { GXLOG_ERROR("%s: Need to override this method\n", getDevice().c_str()); }

void GXDataSource::setState_nl(State state) {
  assertLocked();
  if (state == fState) {
    GXLOG_ERROR("Trying to set the same state '%s' for device '%s'\n", stateName(state), fDevice.c_str());
    return;
  }
  const State old = fState;
  fState = state;
  // From kOpened, close() passes through kClosing and wakes the read loop, then the watch loop,
  // then calls sourceClosed(). forceClose() skips kClosing, so it wakes only the watch loop before
  // that call.
  if (old == kClosing) fManager->wakeReadLoop();
  if (state == kClosed) {
    // Leaving kUnknown is initialisation, not a close, so neither the watch loop nor the listener
    // hears of it.
    if (old == kUnknown) return;
    fManager->wakeWatchLoop();
    if (fListener) {
      fMutex.unlock();
      fListener->sourceClosed();
      fMutex.lock();
    }
  } else if (state == kOpened) {
    if (fListener) {
      fMutex.unlock();
      fListener->sourceOpened();
      fMutex.lock();
    }
  } else if (state == kStarted) {
    fManager->wakeReadLoop();
  }
}

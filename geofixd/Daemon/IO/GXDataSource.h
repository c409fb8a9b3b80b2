// GXDataSource: the base of a byte-stream device served by the IO manager's
// threads (open from the watch loop, reads from the read loop, writes from the
// write loop), with a state machine and a listener that receives the data.
//
// Contract:
// - Each source has its own mutex ("GXDataSource:" + device). Operations
//   ending in _nl need it held (asserted); the public ones take it. The
//   source's mutex is taken before the manager's, never after.
// - The listener is always called without the source's mutex: it may call
//   start, stop, close or requestWrite from its callbacks. It must not
//   destroy the source from a callback, nor destroy it while holding a lock
//   its callbacks take (destruction waits for a running callback to end).
// - A source registers with its manager at construction and is removed at
//   destruction; a derived class's destructor calls deregister() first, so no
//   IO thread calls into a half-destroyed object.
//
//   class MySource : public GXDataSource { ... };
//   MySource source(&listener, "/dev/ttyS1");
//   GXIoManager::instance().watchPolling(&source);
#pragma once

#include <cstdint>
#include <string>

#include "geofixd/Daemon/CSI/BasicMutex.h"

class GXIoManager;

class GXDataSource {
 public:
  enum State : int32_t {
    kUnknown = 0,
    kClosing = 1,
    kClosed = 2,
    kStopped = 3,
    kStarted = 4,
    kOpening = 5,
    kOpened = 6,
  };

  class Listener {
   public:
    virtual ~Listener() = default;
    // The source reached kOpened; the result is ignored.
    virtual int32_t sourceOpened() = 0;
    // The source reached kClosed from a state other than kUnknown.
    virtual int32_t sourceClosed() = 0;
    // Consumes a prefix of the bytes; answers how many (0 or less: none).
    virtual int32_t handleReadData(const uint8_t* bytes, int32_t count) = 0;
    // Fills the buffer with bytes to write; answers their number (0 or less:
    // nothing to write).
    virtual int32_t getWriteData(uint8_t* buffer, int32_t capacity) = 0;
  };

  // `manager` null: GXIoManager::instance().
  GXDataSource(Listener* listener, const std::string& device, bool drainOnClose, GXIoManager* manager = nullptr);
  virtual ~GXDataSource();
  GXDataSource(const GXDataSource&) = delete;
  GXDataSource& operator=(const GXDataSource&) = delete;

  virtual void setDevice(const std::string& device);
  virtual int32_t start() = 0;
  virtual int32_t stop() = 0;
  virtual int32_t open() = 0;
  virtual int32_t close();
  virtual int32_t forceClose();
  virtual int32_t getFileDescriptor() = 0;
  // The blocking watch (GXIoManager::watchThread): waits until the device may
  // be back; watchUnblock makes a waiting watchBlock return.
  virtual void watchBlock();
  virtual void watchUnblock();
  virtual int32_t processError() = 0;
  virtual int32_t processRead() = 0;
  virtual int32_t processWrite() = 0;
  virtual int32_t requestWrite();
  virtual bool hasReadData();

  State getState();
  State getState_nl();
  std::string getDevice();
  std::string getDevice_nl();
  bool isWritePending();
  static const char* stateName(State state);

  GXIoManager* manager() const { return fManager; }
  BasicMutex& mutex() { return fMutex; }

 protected:
  virtual int32_t close_nl();
  virtual int32_t forceClosing_nl();
  virtual int32_t handleReadData_nl(const uint8_t* bytes, int32_t count);
  virtual int32_t getWriteData_nl(uint8_t* buffer, int32_t capacity);
  virtual void setDevice_nl(const std::string& device);
  int32_t processWrite_nl(int32_t count);
  void setState_nl(State state);
  void assertLocked() const;
  // Removes the source from its manager, waiting for any IO thread inside it;
  // idempotent. The most derived destructor calls it first.
  void deregister();

  Listener* fListener;

 private:
  GXIoManager* fManager;
  BasicMutex fMutex;
  std::string fDevice;
  State fState = kUnknown;
  bool fWritePending = false;
  bool fRegistered = false;
};

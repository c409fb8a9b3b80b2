// GXDataSourceBuffered: a data source with a read buffer, so that its listener
// always sees whole sentences even when the device delivers them in pieces.
// Bytes read collect in the buffer and are offered to the listener until it
// stops consuming them; what it leaves stays for the next read, moved to the
// start once it reaches the last quarter of the buffer. A buffer full of bytes
// the listener does not take is logged and dropped.
//
// Contract: the buffer and its counters belong to the read loop (under the
// source's mutex); the listener is called without it, as by every source.
//
//   class Serial : public GXDataSourceBuffered { ... processRead() {
//     ssize_t n = ::read(fd, getReadBuffer_nl(), getReadBufferLength_nl());
//     return processRead_nl(n); } };
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "geofixd/Daemon/IO/GXDataSource.h"

class GXDataSourceBuffered : public GXDataSource {
 public:
  // drainOnClose is on: a closing source finishes its pending write first.
  GXDataSourceBuffered(Listener* listener, const std::string& device, uint32_t bufferSize,
                       GXIoManager* manager = nullptr);
  ~GXDataSourceBuffered() override;

  bool hasReadData() override;

  // The counters, for checks (under the mutex).
  uint32_t readOffset();
  uint32_t readLength();
  int32_t readFree();

 protected:
  // The first free byte and the room there.
  virtual uint8_t* getReadBuffer_nl();
  virtual int32_t getReadBufferLength_nl();
  // `count` bytes were stored at getReadBuffer_nl(): offers them to the
  // listener; -1 when the buffer overflowed and was dropped, else 0.
  virtual int32_t processRead_nl(uint32_t count);

 private:
  const uint32_t fReadBufferSize;
  const uint32_t fCompactThreshold;
  uint32_t fReadOffset = 0;
  uint32_t fReadLength = 0;
  int32_t fReadFree;
  std::unique_ptr<uint8_t[]> fReadBuffer;
};

/*
 * Keeps bytes the listener left unconsumed and offers them again together with those that follow.
 * A reader asks for the free tail and its room, stores bytes there and passes the count to
 * processRead_nl, all under one hold of the mutex. Between calls offset, length and free room add
 * up to the buffer size.
 */
#include "geofixd/Daemon/IO/GXDataSourceBuffered.h"

#include <algorithm>
#include <cstring>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Shared/GXLogInterface.h"

GXDataSourceBuffered::GXDataSourceBuffered(Listener* listener, const std::string& device, uint32_t bufferSize,
                                           GXIoManager* manager)
    : GXDataSource(listener, device, true, manager),
      fReadBufferSize(bufferSize),
      fCompactThreshold(bufferSize - bufferSize / 4),
      fReadFree(static_cast<int32_t>(bufferSize)),
      fReadBuffer(new uint8_t[bufferSize]) {}

GXDataSourceBuffered::~GXDataSourceBuffered() { deregister(); }

bool GXDataSourceBuffered::hasReadData() {
  GXMutexGuard guard(mutex());
  return fReadLength != 0;
}

uint32_t GXDataSourceBuffered::readOffset() {
  GXMutexGuard guard(mutex());
  return fReadOffset;
}

uint32_t GXDataSourceBuffered::readLength() {
  GXMutexGuard guard(mutex());
  return fReadLength;
}

int32_t GXDataSourceBuffered::readFree() {
  GXMutexGuard guard(mutex());
  return fReadFree;
}

uint8_t* GXDataSourceBuffered::getReadBuffer_nl() {
  assertLocked();
  return fReadBuffer.get() + fReadOffset + fReadLength;
}

int32_t GXDataSourceBuffered::getReadBufferLength_nl() {
  assertLocked();
  return fReadFree;
}

int32_t GXDataSourceBuffered::processRead_nl(uint32_t count) {
  assertLocked();
  // A caller never stores more than the room it was given.
  if (count > static_cast<uint32_t>(fReadFree)) count = static_cast<uint32_t>(fReadFree);
  // A count of 0 is valid: it offers the kept bytes once more.
  fReadLength += count;
  fReadFree -= static_cast<int32_t>(count);
  while (fReadLength != 0) {
    const int32_t consumed =
        handleReadData_nl(fReadBuffer.get() + fReadOffset, static_cast<int32_t>(fReadLength));
    if (consumed < 1) break;
    // A listener that claims more than it was given took all of it.
    const uint32_t taken = std::min(static_cast<uint32_t>(consumed), fReadLength);
    fReadOffset += taken;
    fReadLength -= taken;
  }
  if (fReadLength == 0) {
    fReadOffset = 0;
    fReadFree = static_cast<int32_t>(fReadBufferSize);
  } else if (fReadOffset + fReadLength >= fCompactThreshold) {
    // The two ranges may overlap, hence memmove. With 256 bytes the threshold is 192: 60 bytes
    // kept at offset 150 end at 210, so they move to 0 and leave 196 free.
    std::memmove(fReadBuffer.get(), fReadBuffer.get() + fReadOffset, fReadLength);
    fReadOffset = 0;
    fReadFree = static_cast<int32_t>(fReadBufferSize - fReadLength);
  }
  // True only if the kept bytes began at offset 0, since the move above turns any other offset
  // into room. The reset ensures the next read is never given zero room.
  if (fReadFree == 0) {
    GXLOG_ERROR("\"%s\": Out of buffer space!\n", getDevice_nl().c_str());
    fReadOffset = 0;
    fReadLength = 0;
    fReadFree = static_cast<int32_t>(fReadBufferSize);
    return -1;
  }
  return 0;
}

// A device's bytes through the line buffer: the first byte picks how the
// listener consumes (whole lines, a fixed share, everything, more than it
// was given, nothing), the rest arrives in reads of the sizes the second byte
// picks. The buffer's counters must add up after every read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/IO/GXDataSourceBuffered.h"
#include "geofixd/Daemon/IO/GXIoManager.h"

namespace {

class FuzzListener : public GXDataSource::Listener {
 public:
  uint8_t mode = 0;
  int32_t sourceOpened() override { return 0; }
  int32_t sourceClosed() override { return 0; }
  int32_t handleReadData(const uint8_t* bytes, int32_t count) override {
    switch (mode % 5) {
      case 0: {
        const void* end = std::memchr(bytes, '\n', static_cast<size_t>(count));
        return end ? static_cast<int32_t>(static_cast<const uint8_t*>(end) - bytes) + 1 : 0;
      }
      case 1: return std::min<int32_t>(count, 1 + mode / 5);
      case 2: return count;
      case 3: return count + 1000;
      default: return 0;
    }
  }
  int32_t getWriteData(uint8_t*, int32_t) override { return 0; }
};

class FuzzSource : public GXDataSourceBuffered {
 public:
  FuzzSource(Listener* listener, GXIoManager* manager) : GXDataSourceBuffered(listener, "fuzz", 256, manager) {}
  ~FuzzSource() override { deregister(); }
  size_t feed(const uint8_t* bytes, size_t size) {
    GXMutexGuard guard(mutex());
    const size_t n = std::min(size, static_cast<size_t>(getReadBufferLength_nl()));
    std::memcpy(getReadBuffer_nl(), bytes, n);
    processRead_nl(static_cast<uint32_t>(n));
    return n;
  }
  int32_t start() override { return -1; }
  int32_t stop() override { return 0; }
  int32_t open() override { return -1; }
  int32_t getFileDescriptor() override { return -1; }
  int32_t processError() override { return 0; }
  int32_t processRead() override { return 0; }
  int32_t processWrite() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static GXIoManager* const manager = new GXIoManager();  // never started
  FuzzListener listener;
  listener.mode = data[0];
  const size_t piece = 1 + data[1] % 64;
  FuzzSource source(&listener, manager);
  for (size_t at = 2; at < size;) {
    at += source.feed(data + at, std::min(piece, size - at));
    if (source.readOffset() + source.readLength() + static_cast<uint32_t>(source.readFree()) != 256) std::abort();
    if (source.readFree() <= 0) std::abort();
  }
  return 0;
}

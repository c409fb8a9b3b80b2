// GXCircularLogBuffer: the most recent log text, kept in a fixed-size ring in
// memory and offered as an ordinary writable stdio stream.
//
// Contract:
// - getFile() allocates the ring on first use (capacity bytes, never grown)
//   and returns a write-only FILE* over it; text printed into it lands in the
//   ring, the oldest bytes being overwritten once it is full.
// - dumpTo() writes the content oldest first into another stream and empties
//   the ring (kept when the stream does not take it all); copyContents()
//   copies it out and leaves it as it is. Both flush the ring's own stream
//   first, so nothing buffered is missed.
// - release() (and the destructor, and fclose() of the stream) closes the
//   stream and frees the ring.
// - Every operation except capacity() takes the ring's own recursive lock
//   "GXCircularLogBuffer", so the stream may be written on one thread while
//   another dumps or copies. The logger takes its own lock before this one.
//
//   auto ring = std::make_shared<GXCircularLogBuffer>(64 * 1024);
//   if (FILE* f = ring->getFile()) fprintf(f, "STATUS,Generic,hello\n");
//   ring->dumpTo(logFile);
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/CSI/NonCopyable.h"

class GXCircularLogBuffer : private NonCopyable {
 public:
  explicit GXCircularLogBuffer(int capacity);
  ~GXCircularLogBuffer();

  // The write stream over the ring; nullptr when the ring cannot be allocated
  // (a later call tries again).
  FILE* getFile();

  // Takes up to `length` bytes at the write position, never past the end of
  // the ring; returns how many it took (0 without a ring).
  int write(const char* bytes, int length);

  // Writes the content oldest first into `stream` (nothing when it is
  // nullptr), empties the ring and returns how many bytes it held (0 when no
  // ring was ever allocated). When the stream does not take all of it (the
  // write or the flush fails) the ring keeps its content and the result is -1.
  int dumpTo(FILE* stream);

  // A new array with the content oldest first, in `out`; its length is the
  // result. Empty ring: `out` is reset and the result is 0.
  int copyContents(std::unique_ptr<char[]>& out);

  // Forgets the content (position and fill count to 0).
  void reset();

  // Closes the stream (flushing pending text into the ring first) and frees
  // the ring; true when a ring was freed.
  bool release();

  int capacity() const { return capacity_; }

 private:
  static ssize_t streamWrite(void* cookie, const char* bytes, size_t length);
  static int streamClose(void* cookie);

  FILE* stream_ = nullptr;
  char* ring_ = nullptr;
  const int32_t capacity_;
  int32_t position_ = 0;
  int32_t count_ = 0;
  BasicMutex lock_{"GXCircularLogBuffer", true, true};
};

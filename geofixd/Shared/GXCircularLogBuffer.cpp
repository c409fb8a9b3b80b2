#include "geofixd/Shared/GXCircularLogBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"

GXCircularLogBuffer::GXCircularLogBuffer(int capacity) : capacity_(std::max(capacity, 0)) {}

GXCircularLogBuffer::~GXCircularLogBuffer() { release(); }

FILE* GXCircularLogBuffer::getFile() {
  GXMutexGuard guard(lock_);
  if (stream_ == nullptr && capacity_ > 0) {
    if (ring_ == nullptr) ring_ = static_cast<char*>(std::malloc(static_cast<size_t>(capacity_)));
    if (ring_ == nullptr) return nullptr;
    cookie_io_functions_t functions{};
    functions.write = &GXCircularLogBuffer::streamWrite;
    functions.close = &GXCircularLogBuffer::streamClose;
    stream_ = fopencookie(this, "w", functions);
    reset();
  }
  return stream_;
}

int GXCircularLogBuffer::write(const char* bytes, int length) {
  GXMutexGuard guard(lock_);
  if (ring_ == nullptr || length <= 0) return 0;
  const int32_t n = std::min(length, capacity_ - position_);
  std::memcpy(ring_ + position_, bytes, static_cast<size_t>(n));
  position_ = (position_ + n) % capacity_;
  count_ = std::min(capacity_, count_ + n);
  return n;
}

// glibc treats a short write of a cookie stream as an error, so the stream
// hands every byte to write() here, one stretch up to the end of the ring at a
// time; the rest lands at the start, over the oldest text.
ssize_t GXCircularLogBuffer::streamWrite(void* cookie, const char* bytes, size_t length) {
  auto* self = static_cast<GXCircularLogBuffer*>(cookie);
  GXMutexGuard guard(self->lock_);
  if (self->ring_ == nullptr) return static_cast<ssize_t>(length);  // no ring: dropped
  size_t done = 0;
  while (done < length) {
    const size_t chunk = std::min<size_t>(length - done, 1u << 30);
    const int taken = self->write(bytes + done, static_cast<int>(chunk));
    if (taken <= 0) break;
    done += static_cast<size_t>(taken);
  }
  return static_cast<ssize_t>(length);
}

int GXCircularLogBuffer::streamClose(void* cookie) {
  auto* self = static_cast<GXCircularLogBuffer*>(cookie);
  GXMutexGuard guard(self->lock_);
  // From release() the stream is already detached and release() frees the
  // ring itself. Otherwise the stream's user closed it: the ring goes with it.
  if (self->stream_ == nullptr) return 0;
  self->stream_ = nullptr;
  std::free(self->ring_);
  self->ring_ = nullptr;
  self->reset();
  return 0;
}

int GXCircularLogBuffer::dumpTo(FILE* stream) {
  GXMutexGuard guard(lock_);
  if (ring_ == nullptr) return 0;
  if (stream_ != nullptr) fflush(stream_);
  const int32_t count = count_;
  if (stream != nullptr) {
    const auto put = [stream](const char* bytes, int32_t n) {
      return fwrite(bytes, 1, static_cast<size_t>(n), stream) == static_cast<size_t>(n);
    };
    bool whole = count_ == capacity_ ? put(ring_ + position_, capacity_ - position_) && put(ring_, position_)
                                     : put(ring_, position_);
    // Buffered text that cannot be written is lost as surely as a short
    // write: a full disk must not empty the ring into nothing.
    whole = whole && fflush(stream) == 0;
    if (!whole) return -1;
  }
  reset();
  return count;
}

int GXCircularLogBuffer::copyContents(std::unique_ptr<char[]>& out) {
  GXMutexGuard guard(lock_);
  out.reset();
  if (ring_ == nullptr) return 0;
  if (stream_ != nullptr) fflush(stream_);
  if (count_ <= 0) return 0;
  out = std::make_unique<char[]>(static_cast<size_t>(count_));
  if (count_ == capacity_) {
    const size_t tail = static_cast<size_t>(capacity_ - position_);
    std::memcpy(out.get(), ring_ + position_, tail);
    std::memcpy(out.get() + tail, ring_, static_cast<size_t>(position_));
  } else {
    std::memcpy(out.get(), ring_, static_cast<size_t>(count_));
  }
  return count_;
}

void GXCircularLogBuffer::reset() {
  GXMutexGuard guard(lock_);
  position_ = 0;
  count_ = 0;
}

bool GXCircularLogBuffer::release() {
  GXMutexGuard guard(lock_);
  if (FILE* stream = std::exchange(stream_, nullptr)) fclose(stream);  // flushes into the ring first
  const bool freed = ring_ != nullptr;
  std::free(ring_);
  ring_ = nullptr;
  reset();
  return freed;
}

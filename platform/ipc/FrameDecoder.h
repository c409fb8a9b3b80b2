// plat::ipc::FrameDecoder: turns the bytes of a stream into frames.
//
// Bytes come from a peer and are untrusted. The decoder checks each header
// as soon as its 24 bytes are there (magic, kind, flags, body length against
// kMaxFrameBody, name length against the body, no info in an error reply,
// the shared-memory flag only on a reply without info bytes)
// and the name (UTF-8, no NUL)
// once the body is complete. The first fault is final: next() answers
// kError with the reason from then on, and the connection is to be closed.
//
// Memory: the decoder holds at most one incomplete frame plus the bytes of
// the last feed, provided the caller drains next() after every feed(), so a
// peer announcing a huge body never makes it allocate more than the cap.
//
// A frame with the shared-memory flag comes out with `sharedMemory` set and
// no region: descriptors are the connection's to pair with it.
//
// Not thread-safe; one decoder per stream.
//
//   plat::ipc::FrameDecoder decoder;
//   decoder.feed(buffer, n);
//   plat::ipc::Frame frame;
//   std::string why;
//   while (decoder.next(frame, why) == plat::ipc::FrameDecoder::Status::kFrame) handle(frame);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ipc/Frame.h"

namespace plat::ipc {

class FrameDecoder {
 public:
  enum class Status { kNeedMore, kFrame, kError };

  void feed(const uint8_t* bytes, size_t length);
  // Receiving in place: prepare(n) gives room for n more bytes at the end
  // of the buffer (not zero-filled), commit(k) keeps the first k of them.
  // Equivalent to feed() of those k bytes.
  uint8_t* prepare(size_t length);
  void commit(size_t length);
  // Bytes still missing for the frame in progress (its header first), so a
  // reader can size its receive to the frame.
  size_t missing() const;
  // kFrame fills `frame`; kError fills `error`.
  Status next(Frame& frame, std::string& error);
  bool failed() const { return failed_; }
  // Bytes held that do not yet form a frame.
  size_t buffered() const { return buffer_.size() - offset_; }

 private:
  Status fail(std::string why, std::string& error);

  // Grows without zero-filling: received bytes overwrite it at once.
  template <typename T>
  struct NoInit : std::allocator<T> {
    template <typename U>
    struct rebind {
      using other = NoInit<U>;
    };
    NoInit() = default;
    template <typename U>
    NoInit(const NoInit<U>&) {}
    template <typename U>
    void construct(U* p) noexcept {
      ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  };
  void compact();

  std::vector<uint8_t, NoInit<uint8_t>> buffer_;
  size_t offset_ = 0;
  size_t prepared_ = 0;
  bool failed_ = false;
  std::string failure_;
};

}  // namespace plat::ipc

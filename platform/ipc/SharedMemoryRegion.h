// plat::ipc::SharedMemoryRegion: a block of memory one process writes and
// its peer on a channel reads, without copying it into a frame.
//
// The owner makes the region with create(): an anonymous memory file
// (memfd) of a fixed size, sealed so that nobody can shrink or grow it or
// change its seals, and sealed against every later write path (F_SEAL_FUTURE_WRITE)
// once the owner's own writable mapping exists: the owner keeps writing
// through that mapping, while no descriptor of the region, reopened or not,
// can write or map it writable again. The peer gets a read-only descriptor
// (the file reopened through /proc/self/fd with O_RDONLY), passed with
// SCM_RIGHTS beside a frame carrying the shared-memory flag (Frame.h).
//
// The receiver adopts that descriptor with adoptReceived(): it checks that
// it is a sealed memory file opened read-only, of a size within bounds, and
// maps it read-only; a write through the mapping faults.
//
// A region is unmapped and its descriptors closed when the last reference
// goes. Thread-safe as plain memory is: the bytes are the users' to guard.
//
//   auto region = plat::ipc::SharedMemoryRegion::create(0x24000, "recorder");
//   std::memcpy((*region)->writableBytes(), block, n);
//   connection->sendReplyWithRegion(serial, name, *region);
//   // peer: frame.region->bytes(), frame.region->size()
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/status/StatusOr.h"

namespace plat::ipc {

class SharedMemoryRegion {
 public:
  // Larger regions are refused on both sides.
  static constexpr size_t kMaxSize = size_t{64} << 20;

  // A zero-filled region of `size` bytes (1 to kMaxSize); `name` labels the
  // memory file for /proc (no path).
  static StatusOr<std::shared_ptr<SharedMemoryRegion>> create(size_t size, const std::string& name);
  // Takes ownership of a descriptor received from a peer (closed on every
  // failure too).
  static StatusOr<std::shared_ptr<SharedMemoryRegion>> adoptReceived(int fd);

  ~SharedMemoryRegion();
  SharedMemoryRegion(const SharedMemoryRegion&) = delete;
  SharedMemoryRegion& operator=(const SharedMemoryRegion&) = delete;

  const uint8_t* bytes() const { return bytes_; }
  // The owner's writable mapping; null in a received region.
  uint8_t* writableBytes() const { return writable_ ? bytes_ : nullptr; }
  size_t size() const { return size_; }
  // The read-only descriptor: what a sender passes to its peer (the kernel
  // duplicates it), and what a receiver holds.
  int readOnlyDescriptor() const { return readOnlyFd_; }

  SharedMemoryRegion(uint8_t* bytes, size_t size, bool writable, int readOnlyFd, int ownerFd);

 private:
  uint8_t* bytes_;
  size_t size_;
  bool writable_;
  int readOnlyFd_;
  int ownerFd_;  // the owner's read-write descriptor; -1 in a received region
};

}  // namespace plat::ipc

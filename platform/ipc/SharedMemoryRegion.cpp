/*
 * Creates sealed, memfd-backed shared memory on one side and maps a received descriptor for it on
 * the other. The creating path sizes the file, maps it writable, opens a second read-only
 * descriptor and only then applies the seals. The adopting path checks access mode, seals, file
 * type and size before it maps anything, and maps for reading only. Both end in the same object,
 * whose destructor releases the mapping and the descriptors it holds.
 */
#include "platform/ipc/SharedMemoryRegion.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#ifndef F_SEAL_FUTURE_WRITE
// Fallback for headers that lack the constant; the running kernel may still reject the seal with
// EINVAL, which `create` handles by sealing without it.
#define F_SEAL_FUTURE_WRITE 0x0010
#endif

namespace plat::ipc {

namespace {

constexpr int kSizeSeals = F_SEAL_SHRINK | F_SEAL_GROW;

Status fromErrno(const std::string& what) { return unavailableError(what + ": " + std::strerror(errno)); }

}  // namespace

// Takes ownership of the mapping and of both descriptors; -1 marks a descriptor that is not held.
SharedMemoryRegion::SharedMemoryRegion(uint8_t* bytes, size_t size, bool writable, int readOnlyFd, int ownerFd)
    : bytes_(bytes), size_(size), writable_(writable), readOnlyFd_(readOnlyFd), ownerFd_(ownerFd) {}

SharedMemoryRegion::~SharedMemoryRegion() {
  if (bytes_) ::munmap(bytes_, size_);
  if (readOnlyFd_ >= 0) ::close(readOnlyFd_);
  if (ownerFd_ >= 0) ::close(ownerFd_);
}

StatusOr<std::shared_ptr<SharedMemoryRegion>> SharedMemoryRegion::create(size_t size, const std::string& name) {
  if (size == 0 || size > kMaxSize) return invalidArgumentError("shared region of " + std::to_string(size) + " bytes");
  const int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return fromErrno("memfd_create");
  auto fail = [&](const std::string& what, int readOnly = -1) {
    // Builds the status before closing anything, since a close may overwrite errno.
    Status s = fromErrno(what);
    if (readOnly >= 0) ::close(readOnly);
    ::close(fd);
    return s;
  };
  // Sizing has to precede the seals: once F_SEAL_GROW is set, the new, empty file could no longer
  // be extended.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return fail("shared region size");
  // Mapped before sealing, because the future-write seal refuses new writable shared mappings but
  // leaves existing ones alone.
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) return fail("shared region mapping");
  // The peer's descriptor is a new open file of the same memory, read-only:
  // a duplicate of ours would carry our write access.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int readOnly = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (readOnly < 0) {
    ::munmap(mapped, size);
    return fail("shared region read-only descriptor");
  }
  // Our mapping stays writable; from now on no other way to write exists
  // (kernels without the future-write seal still give the peer only a
  // read-only file).
  if (::fcntl(fd, F_ADD_SEALS, kSizeSeals | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL) != 0 &&
      (errno != EINVAL || ::fcntl(fd, F_ADD_SEALS, kSizeSeals | F_SEAL_SEAL) != 0)) {
    ::munmap(mapped, size);
    return fail("shared region seals", readOnly);
  }
  return std::make_shared<SharedMemoryRegion>(static_cast<uint8_t*>(mapped), size, true, readOnly, fd);
}

// Takes over `fd` once it is non-negative: a refusal or failed mapping closes it, and success
// hands it to the region.
StatusOr<std::shared_ptr<SharedMemoryRegion>> SharedMemoryRegion::adoptReceived(int fd) {
  if (fd < 0) return invalidArgumentError("no shared region descriptor");
  auto refuse = [fd](std::string why) {
    ::close(fd);
    return invalidArgumentError("shared region refused: " + std::move(why));
  };
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) return refuse("the descriptor is not read-only");
  const int seals = ::fcntl(fd, F_GET_SEALS);
  // Only a sealed memory file cannot change size under our mapping (a
  // shrunk file would fault our reads).
  if (seals < 0) return refuse("not a memory file");
  // Extra seals pass, such as future-write; size seals without F_SEAL_SEAL do not.
  if ((seals & (kSizeSeals | F_SEAL_SEAL)) != (kSizeSeals | F_SEAL_SEAL)) return refuse("its size is not sealed");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return refuse("not a regular memory file");
  // The sign is tested first, so the cast to unsigned never sees a negative size.
  if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > kMaxSize) {
    return refuse("a size of " + std::to_string(st.st_size) + " bytes");
  }
  const size_t size = static_cast<size_t>(st.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    Status s = fromErrno("shared region mapping");
    ::close(fd);
    return s;
  }
  // The received descriptor becomes the read-only one; there is no owner descriptor on this side.
  return std::make_shared<SharedMemoryRegion>(static_cast<uint8_t*>(mapped), size, false, fd, -1);
}

}  // namespace plat::ipc

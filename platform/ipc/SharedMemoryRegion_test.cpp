/*
 * Checks shared-memory regions against the real kernel, with memory files, seals, mappings and
 * /proc. The first test sends an owner's read-only descriptor through a socket pair, adopts what
 * arrives and compares both mappings of the one memory. The second attacks the seals through a
 * descriptor reopened for writing, and the third feeds adoption descriptors that each break one
 * rule. Adoption takes ownership of what it is given, so the tests leave closing those descriptors
 * to it.
 */
#include "platform/ipc/SharedMemoryRegion.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#ifndef F_SEAL_FUTURE_WRITE
// For libc headers that lack the constant; whether the running kernel applied the seal is read
// back with F_GET_SEALS.
#define F_SEAL_FUTURE_WRITE 0x0010
#endif

namespace plat::ipc {
namespace {

// 147456 bytes, which is 36 pages of 4 KiB.
constexpr size_t kRecorderSize = 0x24000;

// Passes a descriptor over a real socket pair, as a channel does.
int passThroughSocket(int fd) {
  // Returns a new descriptor number for the same open file, owned by the caller; `fd` itself stays
  // open. On a stream socket the descriptor must travel beside at least one byte of data, hence
  // the single 'x'.
  int pair[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  char byte = 'x';
  iovec io{&byte, 1};
  // Aligned because it is accessed as a cmsghdr. CMSG_SPACE counts the trailing padding, while
  // cmsg_len below takes CMSG_LEN, which leaves it out.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr out{};
  out.msg_iov = &io;
  out.msg_iovlen = 1;
  out.msg_control = control;
  out.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&out);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  EXPECT_EQ(::sendmsg(pair[0], &out, 0), 1);
  alignas(cmsghdr) char inControl[CMSG_SPACE(sizeof(int))] = {};
  msghdr in{};
  in.msg_iov = &io;
  in.msg_iovlen = 1;
  in.msg_control = inControl;
  in.msg_controllen = sizeof inControl;
  EXPECT_EQ(::recvmsg(pair[1], &in, MSG_CMSG_CLOEXEC), 1);
  // Stays -1 when no control message arrived, which adoption then refuses.
  int received = -1;
  if (cmsghdr* r = CMSG_FIRSTHDR(&in)) std::memcpy(&received, CMSG_DATA(r), sizeof received);
  ::close(pair[0]);
  ::close(pair[1]);
  return received;
}

// The permissions /proc/self/maps shows for the mapping holding `p`.
std::string mappingPermissions(const void* p) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const auto at = reinterpret_cast<uintptr_t>(p);
  while (std::getline(maps, line)) {
    unsigned long from = 0, to = 0;
    // Four permission characters and the terminator; %4s keeps sscanf within it.
    char perms[5] = {};
    // The end address is exclusive: at 0x2000, a mapping 1000-2000 does not match but 2000-3000
    // does.
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) == 3 && at >= from && at < to) return perms;
  }
  return "";
}

TEST(SharedMemoryRegionTest, TheOwnerWritesAndThePeerReadsTheSameBytesReadOnly) {
  auto made = SharedMemoryRegion::create(kRecorderSize, "recorder");
  ASSERT_TRUE(made.ok()) << made.status().toString();
  auto owner = *made;
  ASSERT_EQ(owner->size(), kRecorderSize);
  ASSERT_NE(owner->writableBytes(), nullptr);
  // The last byte also shows that the mapping reaches the full size.
  EXPECT_EQ(owner->bytes()[kRecorderSize - 1], 0);  // zero-filled

  // The descriptor for the peer is a read-only open file.
  const int flags = ::fcntl(owner->readOnlyDescriptor(), F_GETFL);
  // O_RDONLY is zero on Linux, so the access mode has to be masked out and compared, not tested as
  // a bit.
  EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);

  auto adopted = SharedMemoryRegion::adoptReceived(passThroughSocket(owner->readOnlyDescriptor()));
  ASSERT_TRUE(adopted.ok()) << adopted.status().toString();
  auto peer = *adopted;
  EXPECT_EQ(peer->size(), kRecorderSize);
  EXPECT_EQ(peer->writableBytes(), nullptr);
  // One memory: what the owner writes after the handover is what the peer reads.
  std::memcpy(owner->writableBytes() + 100, "block", 5);
  EXPECT_EQ(std::memcmp(peer->bytes() + 100, "block", 5), 0);

  // The peer's mapping is read-only and cannot be made writable: a write
  // through it would fault.
  EXPECT_EQ(mappingPermissions(peer->bytes()), "r--s");
  // A shared mapping of a file opened read-only can't gain write permission later.
  EXPECT_EQ(::mprotect(const_cast<uint8_t*>(peer->bytes()), kRecorderSize, PROT_READ | PROT_WRITE), -1);
  EXPECT_EQ(::mmap(nullptr, kRecorderSize, PROT_READ | PROT_WRITE, MAP_SHARED, peer->readOnlyDescriptor(), 0),
            MAP_FAILED);
}

TEST(SharedMemoryRegionTest, SealsRefuseResizingAndEveryNewWayToWrite) {
  auto made = SharedMemoryRegion::create(kRecorderSize, "recorder");
  ASSERT_TRUE(made.ok());
  const int fd = (*made)->readOnlyDescriptor();
  // Seals belong to the memory file, not to a descriptor, so the read-only one reports them too.
  const int seals = ::fcntl(fd, F_GET_SEALS);
  ASSERT_GE(seals, 0);
  EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);

  // A peer that reopens its descriptor for writing through /proc still
  // cannot resize the region, write it or map it writable.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // Opening the /proc link makes a new open file with its own access mode, so O_RDONLY on the
  // first descriptor doesn't limit this one; only the seals do.
  const int reopened = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
  if (reopened < 0) GTEST_SKIP() << "the reopen itself is refused: " << std::strerror(errno);
  EXPECT_EQ(::ftruncate(reopened, 0), -1);
  EXPECT_EQ(errno, EPERM);
  // Growing to 0x48000 bytes meets F_SEAL_GROW, as the cut to 0 above meets F_SEAL_SHRINK.
  EXPECT_EQ(::ftruncate(reopened, 2 * kRecorderSize), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(::fcntl(reopened, F_ADD_SEALS, F_SEAL_WRITE), -1);
  // Checked only where the seal was applied, since older kernels don't know it.
  if (seals & F_SEAL_FUTURE_WRITE) {
    EXPECT_EQ(::pwrite(reopened, "x", 1, 0), -1);
    EXPECT_EQ(::mmap(nullptr, kRecorderSize, PROT_READ | PROT_WRITE, MAP_SHARED, reopened, 0), MAP_FAILED);
  }
  ::close(reopened);
  // The owner's own mapping still writes.
  (*made)->writableBytes()[0] = 7;
  EXPECT_EQ((*made)->bytes()[0], 7);
}

TEST(SharedMemoryRegionTest, ReceivedDescriptorsOtherThanASealedReadOnlyRegionAreRefused) {
  // Seals go on before the reopen because adding them needs a writable descriptor. The memory file
  // outlives close(fd) through the read-only one.
  auto sealedReadOnly = [](bool seal, size_t size) {
    const int fd = ::memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    if (seal) EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL), 0);
    const int readOnly = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return readOnly;
  };
  struct Case {
    const char* what;
    int fd;
    const char* reason;
  };
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  ::close(pipeFds[1]);
  const int writable = ::memfd_create("writable", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_EQ(::ftruncate(writable, 4096), 0);
  ASSERT_EQ(::fcntl(writable, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL), 0);
  // Each entry fails for its own reason: the writable one is sealed and 4096 bytes long, the empty
  // one sealed and read-only, and the pipe's read end is read-only too.
  const Case cases[] = {
      {"writable", writable, "read-only"},
      {"unsealed", sealedReadOnly(false, 4096), "not sealed"},
      {"empty", sealedReadOnly(true, 0), "size"},
      {"a regular file", ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC), "memory file"},
      {"a pipe", pipeFds[0], "memory file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A failed open would be refused as well, but not for the reason under test.
    ASSERT_GE(c.fd, 0);
    auto adopted = SharedMemoryRegion::adoptReceived(c.fd);
    ASSERT_FALSE(adopted.ok());
    EXPECT_NE(adopted.status().message().find(c.reason), std::string::npos) << adopted.status().message();
    // Taken and closed, even when refused.
    EXPECT_EQ(::fcntl(c.fd, F_GETFD), -1);
  }
  EXPECT_FALSE(SharedMemoryRegion::adoptReceived(-1).ok());
  EXPECT_FALSE(SharedMemoryRegion::create(0, "none").ok());
  // One byte past the limit: 67108865.
  EXPECT_FALSE(SharedMemoryRegion::create(SharedMemoryRegion::kMaxSize + 1, "huge").ok());
}

}  // namespace
}  // namespace plat::ipc

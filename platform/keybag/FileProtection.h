// plat::FileProtection: per-file protection classes (1 to 4) for plain files,
// enforced at open with the same table as protected SQLite opens
// (plat::Keybag::mayOpen).
//
// The class is recorded in the user extended attribute "user.zarvo.protection"
// (one ASCII digit), so it lives with the file across process restarts. On a
// file system without user extended attributes it is kept per inode (device
// and inode number) for the life of the process only; a restart forgets it
// and the file reads as class 0 (always allowed).
//
// open() is the one way protected files are opened for reading: it opens the
// file (never following a final symlink), reads its class and refuses with
// kPermissionDenied (the descriptor closed) when the keybag says no. Classes
// are checked at open only: an open descriptor keeps working across a lock.
//
// Thread-safe (the per-inode table has its own lock).
//
//   plat::FileProtection::setClass(fd, 1);
//   plat::StatusOr<int> fd = plat::FileProtection::open(path, O_RDONLY);
//   if (!fd.ok()) return fd.status();
#pragma once

#include <cstdint>

#include "platform/status/Status.h"
#include "platform/status/StatusOr.h"

namespace plat {

class FileProtection {
 public:
  static constexpr const char* kAttributeName = "user.zarvo.protection";

  FileProtection() = delete;

  // Records `protectionClass` (1 to 4) for the open file.
  static Status setClass(int fd, uint32_t protectionClass);
  static Status setClass(const char* path, uint32_t protectionClass);
  // The recorded class, 0 when none was recorded.
  static StatusOr<uint32_t> getClass(int fd);
  // open(2) with O_CLOEXEC | O_NOFOLLOW added, then the keybag's check.
  static StatusOr<int> open(const char* path, int flags);
};

}  // namespace plat

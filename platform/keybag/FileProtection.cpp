/*
 * Stores a protection class on a file and checks it when the file is opened. setClass writes the
 * class as an extended attribute and getClass reads it back; where the file system has no such
 * attributes, both turn to one map shared by the process, keyed by device and inode and guarded by
 * a mutex. open takes the descriptor first, reads the class through it and asks Keybag::mayOpen,
 * closing the descriptor on any refusal or error.
 */
#include "platform/keybag/FileProtection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/keybag/Keybag.h"

namespace plat {

namespace {

using InodeKey = std::pair<dev_t, ino_t>;

std::mutex gInodeMutex;
// The map is never freed, so it outlives static destructors that might still ask for a class.
// Callers hold gInodeMutex while they use the reference.
std::map<InodeKey, uint32_t>& inodeClasses() {
  static auto* classes = new std::map<InodeKey, uint32_t>();
  return *classes;
}

bool noUserAttributes(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

Status errnoStatus(const char* what, int error) {
  return Status(error == ENOENT ? StatusCode::kNotFound : StatusCode::kUnavailable,
                std::string(what) + ": " + std::strerror(error));
}

StatusOr<InodeKey> inodeOf(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return errnoStatus("fstat", errno);
  return InodeKey{st.st_dev, st.st_ino};
}

}  // namespace

Status FileProtection::setClass(int fd, uint32_t protectionClass) {
  // Class 0 is refused too: a recorded class can be replaced here but not cleared.
  if (protectionClass < 1 || protectionClass > 4)
    return Status(StatusCode::kInvalidArgument, "protection class " + std::to_string(protectionClass));
  // One byte without a terminator: class 3 is stored as '3'.
  const char digit = static_cast<char>('0' + protectionClass);
  if (::fsetxattr(fd, kAttributeName, &digit, 1, 0) == 0) return Status();
  // Kept at once, since later calls may overwrite errno.
  const int error = errno;
  if (!noUserAttributes(error)) return errnoStatus("fsetxattr", error);
  StatusOr<InodeKey> key = inodeOf(fd);
  if (!key.ok()) return key.status();
  std::lock_guard<std::mutex> guard(gInodeMutex);
  inodeClasses()[key.value()] = protectionClass;
  return Status();
}

Status FileProtection::setClass(const char* path, uint32_t protectionClass) {
  // O_RDONLY is enough for a user attribute of a file the caller owns.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errnoStatus("open", errno);
  Status status = setClass(fd, protectionClass);
  ::close(fd);
  return status;
}

StatusOr<uint32_t> FileProtection::getClass(int fd) {
  char digit = 0;
  const ssize_t got = ::fgetxattr(fd, kAttributeName, &digit, 1);
  if (got == 1 && digit >= '1' && digit <= '4') return static_cast<uint32_t>(digit - '0');
  if (got >= 0) return static_cast<uint32_t>(0);  // a value we did not write: no class
  const int error = errno;
  // ERANGE: longer than any value we write, so not ours either.
  if (error == ENODATA || error == ERANGE) return static_cast<uint32_t>(0);
  if (!noUserAttributes(error)) return errnoStatus("fgetxattr", error);
  StatusOr<InodeKey> key = inodeOf(fd);
  if (!key.ok()) return key.status();
  std::lock_guard<std::mutex> guard(gInodeMutex);
  const auto it = inodeClasses().find(key.value());
  return it == inodeClasses().end() ? 0u : it->second;
}

StatusOr<int> FileProtection::open(const char* path, int flags) {
  const int fd = ::open(path, flags | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errnoStatus("open", errno);
  // Read through the descriptor just opened, not by path again, so the file checked is the one
  // returned even if the path is replaced meanwhile.
  StatusOr<uint32_t> protectionClass = getClass(fd);
  if (!protectionClass.ok()) {
    ::close(fd);
    return protectionClass.status();
  }
  // Only classes 1 to 3 depend on the lock: the others need no look at it.
  const bool guarded = protectionClass.value() >= 1 && protectionClass.value() <= 3;
  // `true` because the open has already succeeded: class 2 is judged as an existing file.
  if (guarded && !Keybag::mayOpen(protectionClass.value(), true)) {
    ::close(fd);
    return Status(StatusCode::kPermissionDenied,
                  "protection class " + std::to_string(protectionClass.value()) + " file while locked");
  }
  return fd;
}

}  // namespace plat

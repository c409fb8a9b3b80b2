#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/Files.h"

RWLockFile::RWLockFile(std::string path) : path_(std::move(path)) {}

RWLockFile::~RWLockFile() { unlock(); }

bool RWLockFile::lock(bool exclusive) { return take(exclusive, true); }

bool RWLockFile::tryLock(bool exclusive) { return take(exclusive, false); }

bool RWLockFile::take(bool exclusive, bool wait) {
  if (locked_) return true;
  if (path_.empty()) return false;
  // Lock files often sit in shared folders: a link planted in the lock's
  // place would have the file made wherever it points, and a FIFO would hold
  // the open (tryLock too) for good. Reading is enough to lock, so nobody
  // else needs to write the file made here.
  fd_ = plat::files::openPlainFile(path_, O_RDONLY | O_CREAT, 0644);
  if (fd_ < 0) return false;
  const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  int r;
  do {
    r = ::flock(fd_, operation);
  } while (r != 0 && errno == EINTR);
  locked_ = r == 0;
  if (!locked_) {
    ::close(fd_);
    fd_ = -1;
  }
  return locked_;
}

void RWLockFile::unlock() {
  if (!locked_) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
  locked_ = false;
}

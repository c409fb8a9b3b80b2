// RWLockFile: an advisory whole-file lock (flock) held on a path.
//
// lock() waits for the lock, tryLock() does not; both answer at once with
// true when this object already holds it. The file is opened read-only and
// made (mode 0644, less the umask) when missing; a link or anything but a
// plain file in its place is refused. The descriptor is close-on-exec. A lock
// that cannot be opened or granted answers false and leaves nothing open. The
// destructor unlocks. Not thread-safe: one owner.
#pragma once

#include <string>

class RWLockFile {
 public:
  explicit RWLockFile(std::string path);
  ~RWLockFile();
  RWLockFile(const RWLockFile&) = delete;
  RWLockFile& operator=(const RWLockFile&) = delete;

  bool lock(bool exclusive);
  bool tryLock(bool exclusive);
  void unlock();

  const std::string& path() const { return path_; }
  bool locked() const { return locked_; }

 private:
  bool take(bool exclusive, bool wait);

  std::string path_;
  int fd_ = -1;
  bool locked_ = false;
};

#include "geofixd/Shared/GXLogFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "geofixd/Shared/GXCommonFiles.h"
#include "platform/clock/Clock.h"
#include "platform/paths/Paths.h"

namespace {

// Numbered names tried after the plain one before giving up.
constexpr int kMaxSequence = 99;

void giveToMobile(int fd) {
  if (const auto mobile = plat::paths::lookupUser("mobile")) {
    if (fchown(fd, mobile->uid, mobile->gid) != 0) {
      // The file stays the process's; its contents are what matters.
    }
  }
}

}  // namespace

double GXLogNow() { return plat::Clock::realReferenceNow(); }

std::string GXLogFormatFileDate(double date) {
  const time_t seconds = static_cast<time_t>(date + plat::Clock::kReferenceEpochOffset);
  tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  const size_t n = strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
  return std::string(text, n);
}

std::string GXLogMakeDatedPath(const std::string& folder, const std::string& base, const std::string& extension,
                               double date, int sequence) {
  std::string path = folder + "/" + base + "_" + GXLogFormatFileDate(date);
  if (sequence > 0) {
    char number[16];
    snprintf(number, sizeof number, "_%02d", sequence);
    path += number;
  }
  return path + extension;
}

bool GXLogHasPrefix(const std::string& name, const std::string& prefix) {
  return name.compare(0, prefix.size(), prefix) == 0;
}

bool GXLogHasSuffix(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

namespace {

// A folder's entry names but "." and "..", ascending; empty when it cannot be listed.
std::vector<std::string> directoryListing(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void GXEnumerateDirectory(const std::string& folder, const std::function<bool(const std::string& name)>& callback) {
  const std::vector<std::string> names = directoryListing(folder);
  for (auto it = names.rbegin(); it != names.rend(); ++it)
    if (!callback(*it)) break;
}

void GXEnumerateDirectoryInOrder(const std::string& folder,
                                 const std::function<bool(const std::string& name)>& callback) {
  for (const std::string& name : directoryListing(folder))
    if (!callback(name)) break;
}

bool GXLogMakeDumpFolder(const std::string& folder, bool mobileOwner) {
  unsigned uid = getuid();
  unsigned gid = getgid();
  const std::string home = mobileOwner ? plat::paths::homeDirectory("mobile") : std::string();
  if (!home.empty() && folder.size() > home.size() && folder.compare(0, home.size(), home) == 0 &&
      folder[home.size()] == '/') {
    // In the mobile user's home that user may put a link anywhere: root must
    // not make the folder at its target and hand it over.
    if (!plat::paths::makeUserFolder("mobile", folder.substr(home.size() + 1)).ok()) return false;
  } else {
    if (mobileOwner) {
      const auto mobile = plat::paths::lookupUser("mobile");
      if (!mobile) return false;
      uid = mobile->uid;
      gid = mobile->gid;
    }
    GXCommonCreateDirectoryPath((folder + "/").c_str(), uid, gid);
  }
  struct stat info;
  return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FILE* GXLogOpenAppendFile(const std::string& path, uid_t owner, const char* mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != owner) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
  FILE* stream = fdopen(fd, mode);
  if (stream == nullptr) {
    const int saved = errno;
    close(fd);
    errno = saved;
  }
  return stream;
}

int GXLogCreateDumpFile(const std::string& folder, const std::string& base, const std::string& extension,
                        double date, bool mobileOwner, std::string& path) {
  for (int sequence = 0; sequence <= kMaxSequence; ++sequence) {
    path = GXLogMakeDatedPath(folder, base, extension, date, sequence);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (mobileOwner) giveToMobile(fd);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool GXLogRenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails on an existing name too.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

bool GXLogMoveToDatedPath(const std::string& from, const std::string& folder, const std::string& base,
                          const std::string& extension, double date, bool mobileOwner, std::string& path) {
  for (int sequence = 0; sequence <= kMaxSequence; ++sequence) {
    path = GXLogMakeDatedPath(folder, base, extension, date, sequence);
    if (GXLogRenameNoReplace(from, path)) {
      if (mobileOwner) GXCommonSetMobileOwner(path.c_str());
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool GXLogCopyToNewFile(const std::string& source, const std::string& target, bool mobileOwner, uint64_t maxBytes) {
  // Some sources lie in another user's folder: a FIFO put there would hold
  // the dump, and the logger's lock with it, for good; a link would copy a
  // file of the daemon's choosing into the diagnostic folder.
  struct stat info {};
  const int in = GXCommonOpenPlainFile(source.c_str(), true, &info);
  if (in < 0) return false;
  if (static_cast<uint64_t>(info.st_size) > maxBytes) {
    close(in);
    return false;
  }
  // What is there already (a file of an earlier dump, or a planted link) is
  // removed, never written through.
  unlink(target.c_str());
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    close(in);
    return false;
  }
  if (mobileOwner) giveToMobile(out);
  bool ok = true;
  uint64_t copied = 0;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    // Grown past the bound since it was examined.
    copied += static_cast<uint64_t>(n);
    if (copied > maxBytes || !GXCommonWriteAll(out, buffer, static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  close(in);
  if (close(out) != 0) ok = false;
  return ok;
}

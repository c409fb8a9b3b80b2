#include "platform/files/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace plat::files {

namespace {

Status fail(int err, const std::string& path) { return errnoStatus(err, path); }

// What a read sets aside at once on the file's word; past it the buffer grows
// with what is actually read.
constexpr size_t kMostReservedBytes = size_t{64} << 20;

int openNoIntr(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool writeFully(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string randomSuffix() {
  static thread_local std::mt19937_64 rng(std::random_device{}() ^
                                          (static_cast<uint64_t>(::getpid()) << 32));
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(rng()));
  return buf;
}

}  // namespace

namespace {

// readAll() of the file open on `fd` (closed here), named `path` in messages.
StatusOr<std::vector<uint8_t>> readAllOpen(int fd, const std::string& path, size_t maxBytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(err, path);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);
  }
  auto tooLarge = [&] {
    ::close(fd);
    return outOfRangeError(path + " is larger than " + std::to_string(maxBytes) + " bytes");
  };
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return tooLarge();
  // The size is a hint only: the file may grow or shrink while we read, and
  // a sparse file may claim more than memory holds.
  std::vector<uint8_t> bytes;
  bytes.reserve(std::min({static_cast<size_t>(st.st_size), maxBytes, kMostReservedBytes}));
  uint8_t chunk[65536];
  for (;;) {
    ssize_t r = ::read(fd, chunk, sizeof chunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(err, path);
    }
    if (r == 0) break;
    if (static_cast<size_t>(r) > maxBytes - bytes.size()) return tooLarge();
    bytes.insert(bytes.end(), chunk, chunk + r);
  }
  ::close(fd);
  return bytes;
}

std::atomic<bool> gKernelResolvesBeneath{true};

// Names below a folder, one at a time, never through a link: where the
// kernel cannot resolve beneath a folder, no link is followed at all.
int openEachNameWithoutLinks(int folder, const std::string& relative, int flags) {
  std::vector<std::string> names;
  for (size_t start = 0; start <= relative.size();) {
    const size_t end = std::min(relative.find('/', start), relative.size());
    std::string name = relative.substr(start, end - start);
    if (name == "..") {
      errno = EXDEV;
      return -1;
    }
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    start = end + 1;
  }
  if (names.empty()) names.emplace_back(".");
  int at = folder;
  for (size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    int next;
    do {
      next = ::openat(at, names[i].c_str(), (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
    } while (next < 0 && errno == EINTR);
    const int e = errno;
    if (at != folder) ::close(at);
    errno = e;
    if (next < 0 || last) return next;
    at = next;
  }
  return -1;
}

}  // namespace

StatusOr<std::vector<uint8_t>> readAll(const std::string& path, size_t maxBytes) {
  // Non-blocking so that a FIFO in the file's place cannot hang the caller;
  // it is refused below. Regular files ignore the flag.
  int fd = openNoIntr(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return fail(errno, path);
  return readAllOpen(fd, path, maxBytes);
}

int openBeneath(const std::string& folder, const std::string& relative, int flags) {
  if (relative.empty() || relative.front() == '/') {
    errno = relative.empty() ? ENOENT : EXDEV;
    return -1;
  }
  const int at = openNoIntr(folder.c_str(), O_PATH | O_DIRECTORY);
  if (at < 0) return -1;
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // EAGAIN: a rename raced the resolution; a few tries, so that a folder
  // renamed on end cannot hold the caller.
  long fd = -1;
  errno = ENOSYS;
  for (int tries = 0; tries < 8 && gKernelResolvesBeneath.load(); ++tries) {
    fd = ::syscall(SYS_openat2, at, relative.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != EINTR && errno != EAGAIN)) break;
  }
  if (fd < 0 && errno == ENOSYS) fd = openEachNameWithoutLinks(at, relative, flags);
  const int e = errno;
  ::close(at);
  errno = e;
  return static_cast<int>(fd);
}

void setKernelResolvesBeneathForTesting(bool resolves) { gKernelResolvesBeneath = resolves; }

StatusOr<std::vector<uint8_t>> readBeneath(const std::string& folder, const std::string& relative,
                                           size_t maxBytes) {
  const std::string path = folder + "/" + relative;
  const int fd = openBeneath(folder, relative, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == EXDEV) return permissionDeniedError(path + " leads out of " + folder);
    return fail(errno, path);
  }
  return readAllOpen(fd, path, maxBytes);
}

namespace {

// Writes a hidden file beside path (so that it never crosses a file system
// on its way into place) with the bytes and exactly `mode`, synced; its name.
StatusOr<std::string> writeTemporaryBeside(const std::string& path, const void* data, size_t length, unsigned mode) {
  if (path.empty() || path.back() == '/') return fail(EINVAL, path);
  if (length > 0 && data == nullptr) return fail(EINVAL, path);
  const std::string folder = folderOf(path);
  const auto slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = (folder == "/" ? std::string("/") : folder + "/") + "." + base + ".tmp-" + randomSuffix();
    fd = openNoIntr(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno != EEXIST) return fail(errno, path);
  }
  if (fd < 0) return fail(EEXIST, path);

  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(err, path);
  };
  // fchmod ignores the umask, so the mode is exactly what was asked for.
  if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) return abandon(errno);
  if (!writeFully(fd, static_cast<const uint8_t*>(data), length)) return abandon(errno);
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(err, path);
  }
  return temp;
}

// Makes a new directory entry durable. The change already happened, so a
// failure here is not reported as a failed write.
void syncFolderOf(const std::string& path) {
  int dfd = openNoIntr(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

Status writeAtomically(const std::string& path, const void* data, size_t length, unsigned mode) {
  StatusOr<std::string> temp = writeTemporaryBeside(path, data, length, mode);
  if (!temp.ok()) return temp.status();
  if (::rename(temp->c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp->c_str());
    return fail(err, path);
  }
  syncFolderOf(path);
  return Status();
}

Status createExclusively(const std::string& path, const void* data, size_t length, unsigned mode) {
  StatusOr<std::string> temp = writeTemporaryBeside(path, data, length, mode);
  if (!temp.ok()) return temp.status();
  // link, unlike rename, fails on a name that exists: the first file stays.
  const bool linked = ::link(temp->c_str(), path.c_str()) == 0;
  const int err = errno;
  ::unlink(temp->c_str());
  if (!linked) return fail(err, path);
  syncFolderOf(path);
  return Status();
}

namespace {

// The rest of the open file `fd`, at most maxBytes, `expected` reserved up
// front; `fd` is closed. The read buffer is cleared: the bytes may be a secret.
StatusOr<std::vector<uint8_t>> readRest(int fd, const std::string& path, size_t maxBytes, size_t expected) {
  std::vector<uint8_t> out;
  // One allocation for the usual case, so no copy of a secret is left behind.
  out.reserve(std::min(expected, maxBytes));
  uint8_t buffer[4096];
  Status failed;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = Status(StatusCode::kUnavailable, path + ": " + std::strerror(errno));
      break;
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > maxBytes) {
      failed = outOfRangeError(path + " is larger than " + std::to_string(maxBytes) + " bytes");
      break;
    }
    out.insert(out.end(), buffer, buffer + n);
  }
  ::close(fd);
  explicit_bzero(buffer, sizeof(buffer));
  if (!failed.ok()) return failed;
  return out;
}

// The rule of checkReadableFor, for any permission: root may, the owner may,
// others when the bit for others is set.
bool mayUse(const struct stat& st, unsigned reader, mode_t otherBit) {
  return reader == 0 || st.st_uid == reader || (st.st_mode & otherBit) != 0;
}

// A failed open of a file read on another's behalf.
Status openStatus(int e, const std::string& path) {
  if (e == ENOENT) return Status(StatusCode::kNotFound, path + ": " + std::strerror(e));
  if (e == ELOOP) return invalidArgumentError(path + " is a symbolic link");
  return Status(e == EACCES ? StatusCode::kPermissionDenied : StatusCode::kUnavailable,
                path + ": " + std::strerror(e));
}

// Whether `reader` may have the open file `fd` read on its behalf, `st` set
// to its status.
Status fileFor(int fd, struct stat& st, unsigned reader, size_t maxBytes, const std::string& path) {
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return invalidArgumentError(path + " is not a regular file");
  if (static_cast<uint64_t>(st.st_size) > maxBytes)
    return outOfRangeError(path + " is larger than " + std::to_string(maxBytes) + " bytes");
  if (!mayUse(st, reader, S_IROTH))
    return permissionDeniedError(path + " may not be read by uid " + std::to_string(reader));
  return Status();
}

}  // namespace

StatusOr<std::vector<uint8_t>> readChecked(const std::string& path, Trust trust, size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    const int e = errno;
    return Status(e == ENOENT ? StatusCode::kNotFound : StatusCode::kUnavailable, path + ": " + std::strerror(e));
  }
  struct stat st {};
  Status refused;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    refused = invalidArgumentError(path + " is not a regular file");
  } else if (trust != Trust::kAny && st.st_uid != 0 && st.st_uid != ::geteuid()) {
    refused = permissionDeniedError(path + " has an untrusted owner");
  } else if (trust == Trust::kNotWritableByOthers && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refused = permissionDeniedError(path + " is group- or world-writable");
  } else if (trust == Trust::kOwnerOnly && (st.st_mode & 077) != 0) {
    refused = permissionDeniedError(path + " is open to others than its owner (needs 0600)");
  }
  if (!refused.ok()) {
    ::close(fd);
    return refused;
  }
  return readRest(fd, path, maxBytes, static_cast<size_t>(st.st_size));
}

Status checkReadableFor(const std::string& path, unsigned reader, size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return openStatus(errno, path);
  struct stat st {};
  Status result = fileFor(fd, st, reader, maxBytes, path);
  ::close(fd);
  return result;
}

namespace {

void pushNames(std::vector<std::string>& stack, const std::string& text) {
  // Pushed last name first, so that the first name is on top.
  size_t end = text.size();
  while (end > 0) {
    const size_t slash = text.rfind('/', end - 1);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (end > start) stack.push_back(text.substr(start, end - start));
    if (slash == std::string::npos) break;
    end = slash;
  }
}

}  // namespace

StatusOr<std::vector<uint8_t>> readFor(const std::string& path, unsigned reader, size_t maxBytes) {
  if (path.empty() || path.front() != '/') return invalidArgumentError(path + " is not an absolute path");
  constexpr int kMostLinks = 40;
  constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int folder = openNoIntr("/", kFolderFlags);
  if (folder < 0) return openStatus(errno, path);
  std::vector<std::string> names;  // a stack, the next name last
  pushNames(names, path);
  const Status refused = permissionDeniedError(path + " may not be read by uid " + std::to_string(reader));
  int links = 0;
  for (;;) {
    struct stat st {};
    if (::fstat(folder, &st) != 0 || !mayUse(st, reader, S_IXOTH)) break;
    if (names.empty()) {
      ::close(folder);
      return invalidArgumentError(path + " is not a regular file");
    }
    const std::string name = names.back();
    names.pop_back();
    if (name == ".") continue;
    if (!names.empty()) {
      const int next = ::openat(folder, name.c_str(), kFolderFlags);
      if (next >= 0) {
        ::close(folder);
        folder = next;
        continue;
      }
      const int e = errno;
      struct stat link {};
      char target[PATH_MAX];
      const ssize_t length = (e == ELOOP || e == ENOTDIR) &&
                                     ::fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                                     S_ISLNK(link.st_mode)
                                 ? ::readlinkat(folder, name.c_str(), target, sizeof target)
                                 : -1;
      if (length <= 0 || static_cast<size_t>(length) >= sizeof target || ++links > kMostLinks) {
        ::close(folder);
        return openStatus(length < 0 ? e : ELOOP, path);
      }
      const std::string text(target, static_cast<size_t>(length));
      pushNames(names, text);
      if (text.front() == '/') {
        ::close(folder);
        folder = openNoIntr("/", kFolderFlags);
        if (folder < 0) return openStatus(errno, path);
      }
      continue;
    }
    int fd;
    do {
      fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    ::close(folder);
    if (fd < 0) return openStatus(errno, path);
    if (Status s = fileFor(fd, st, reader, maxBytes, path); !s.ok()) {
      ::close(fd);
      return s;
    }
    return readRest(fd, path, maxBytes, static_cast<size_t>(st.st_size));
  }
  ::close(folder);
  return refused;
}

size_t removeLeftoverTemporaries(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return 0;
  const std::string folder = folderOf(path);
  const std::string prefix = "." + base + ".tmp-";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  size_t removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    struct stat st {};
    // Never follows a link: only a plain file of ours goes.
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(::dirfd(dir), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

Appended appendWhole(int fd, std::string_view bytes) {
  struct stat before {};
  const bool sized = ::fstat(fd, &before) == 0;
  const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  if (written == static_cast<ssize_t>(bytes.size())) return Appended::kWhole;
  if (written <= 0) return Appended::kNothing;
  struct stat after {};
  if (sized && ::fstat(fd, &after) == 0 && after.st_size == before.st_size + written &&
      ::ftruncate(fd, before.st_size) == 0)
    return Appended::kNothing;
  return Appended::kCutShort;
}

int openPlainFile(const std::string& path, int flags, unsigned mode) {
  const int fd = openNoIntr(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK, static_cast<mode_t>(mode));
  if (fd < 0) return -1;
  struct stat st {};
  const int status = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  const int wasFlags = status == 0 ? ::fcntl(fd, F_GETFL) : -1;
  if (status != 0 || wasFlags < 0 || ::fcntl(fd, F_SETFL, wasFlags & ~O_NONBLOCK) != 0) {
    const int e = status != 0 ? status : errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

bool isUbiquitousItem(const std::string&) { return false; }

Status makePrivateFolder(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
      return unavailableError("folder cannot be made: " + path + ": " + std::strerror(errno));
    if (::lstat(path.c_str(), &st) != 0) return unavailableError("folder missing: " + path);
  }
  if (S_ISLNK(st.st_mode)) return permissionDeniedError("folder is a link: " + path);
  if (!S_ISDIR(st.st_mode)) return permissionDeniedError("not a folder: " + path);
  if (st.st_uid != ::geteuid()) return permissionDeniedError("folder belongs to another user: " + path);
  if (st.st_mode & 077) return permissionDeniedError("folder is open to others: " + path);
  return Status::okStatus();
}

}  // namespace plat::files

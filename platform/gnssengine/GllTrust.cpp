/*
 * Opens a file only after checking its folder, then checks the opened descriptor and the folder
 * once more. Reading builds on that open and adds a size limit. On failure the caller gets -1 or
 * false, with the reason in why.
 */
#include "platform/gnssengine/GllTrust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Mode 0755 passes; 0775 and 0757 fail on the group and other write bits.
bool trusted(const struct stat& st) {
  return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int GllTrust::open(const std::string& path, int flags, std::string& why) {
  const std::string folder = folderOf(path);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    why = folder + ": " + std::strerror(errno);
    return -1;
  }
  // lstat does not follow a link, so a folder that is itself a symbolic link fails S_ISDIR.
  if (!S_ISDIR(st.st_mode) || !trusted(st)) {
    why = folder + ": not a folder of root or this user closed to others";
    return -1;
  }
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat fst {};
  struct stat again {};
  // With O_PATH, O_NOFOLLOW opens a symbolic link itself instead of failing, so S_ISREG is what
  // refuses it.
  if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode) || !trusted(fst)) {
    ::close(fd);
    why = path + ": not a regular file of root or this user closed to others";
    return -1;
  }
  // The folder may have been swapped while the file was opened.
  if (::lstat(folder.c_str(), &again) != 0 || again.st_ino != st.st_ino || again.st_dev != st.st_dev ||
      !trusted(again)) {
    ::close(fd);
    why = folder + ": changed while opening";
    return -1;
  }
  return fd;
}

bool GllTrust::read(const std::string& path, size_t maxBytes, std::string& contents, std::string& why) {
  // O_NONBLOCK keeps a FIFO at this path from blocking the open before its type is checked.
  const int fd = open(path, O_RDONLY | O_NONBLOCK, why);
  if (fd < 0) return false;
  contents.clear();
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Formatted before the close, which may change errno.
      why = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // Checked before appending: exactly maxBytes passes, one byte more fails.
    if (contents.size() + size_t(n) > maxBytes) {
      why = path + ": larger than " + std::to_string(maxBytes) + " bytes";
      ::close(fd);
      return false;
    }
    contents.append(buffer, size_t(n));
  }
  ::close(fd);
  return true;
}

// RefusedSync: while one lives, fsync of a file whose path ends in `suffix`
// fails with EIO, as on a disk whose write-back failed: the bytes were
// accepted, and only the sync tells that they did not reach the disk.
//
// This header stands in for the C library's fsync in the whole test program.
// The stand-in is weak, so several test files of one program may include it:
// the linker keeps one of the identical definitions, and the program's
// definition still comes before the C library's.
//
//   { plat::testing::RefusedSync refused(".temp"); download(); }
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace plat::testing {

class RefusedSync {
 public:
  explicit RefusedSync(std::string suffix) { set(std::move(suffix)); }
  ~RefusedSync() { set(""); }
  RefusedSync(const RefusedSync&) = delete;
  RefusedSync& operator=(const RefusedSync&) = delete;

  // Whether fsync of the open file `fd` is refused now.
  static bool refuses(int fd) {
    std::lock_guard<std::mutex> lock(mutex());
    if (suffix().empty()) return false;
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path);
    return n > 0 && std::string_view(path, static_cast<size_t>(n)).ends_with(suffix());
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::string& suffix() {
    static std::string s;
    return s;
  }
  static void set(std::string value) {
    std::lock_guard<std::mutex> lock(mutex());
    suffix() = std::move(value);
  }
};

}  // namespace plat::testing

extern "C" __attribute__((weak)) int fsync(int fd) {
  if (plat::testing::RefusedSync::refuses(fd)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

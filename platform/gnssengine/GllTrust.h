// GllTrust: opens the engine's files only where no one else could have put
// them. The engine library and its configuration decide what the daemon runs
// and reads, so each must be a regular file reached without a symbolic link
// in its place, and it and its folder owned by root or the process's user and
// writable by neither group nor others. The check is made on the descriptor
// that is then used (the folder's by lstat, before and after the open).
//
//   std::string why;
//   int fd = GllTrust::open(path, O_PATH, why);   // -1 and `why` on refusal
//   dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
#pragma once

#include <string>

class GllTrust {
 public:
  // O_NOFOLLOW | O_CLOEXEC are added to `flags`; the caller closes the result.
  static int open(const std::string& path, int flags, std::string& why);
  // The whole file through open(), at most maxBytes; false and `why` otherwise.
  static bool read(const std::string& path, size_t maxBytes, std::string& contents, std::string& why);
};

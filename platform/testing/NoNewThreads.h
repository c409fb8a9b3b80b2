// refuseNewThreads: from here on every thread (or process) this process
// starts fails with EAGAIN, until allowNewThreads(); for out-of-threads
// paths. Only for a death test's child: threads count against RLIMIT_NPROC
// for a user other than root, so it leaves root for good for a spare uid
// that runs nothing else. False when that could not be done (not root).
//
//   if (!plat::testing::refuseNewThreads()) std::_Exit(2);
//   ...  // std::thread throws std::system_error
//   plat::testing::allowNewThreads();
#pragma once

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

namespace plat::testing {

inline bool refuseNewThreads() {
  constexpr uid_t kSpareUid = 40987;
  if (::setgroups(0, nullptr) != 0 || ::setgid(kSpareUid) != 0 || ::setuid(kSpareUid) != 0) return false;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NPROC, &limit) != 0) return false;
  limit.rlim_cur = 0;
  return ::setrlimit(RLIMIT_NPROC, &limit) == 0;
}

// Back to the hard limit, which refuseNewThreads left as it was.
inline bool allowNewThreads() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NPROC, &limit) != 0) return false;
  limit.rlim_cur = limit.rlim_max;
  return ::setrlimit(RLIMIT_NPROC, &limit) == 0;
}

}  // namespace plat::testing

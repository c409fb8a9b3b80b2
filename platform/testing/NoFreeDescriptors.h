// withNoFreeDescriptors: runs `work` with the process's descriptor limit at
// its lowest free descriptor, so that every open, socket or dup inside fails
// with EMFILE, and restores the limit before it returns. False when the limit
// could not be read or set (then `work` did not run) or restored.
// withOneFreeDescriptor leaves one descriptor free below that limit: the
// first open inside succeeds and every later one fails, for the paths that
// open their own descriptor and then need another (a main-loop watch's copy).
//
//   ASSERT_TRUE(plat::testing::withNoFreeDescriptors([&] { store.refresh(); }));
#pragma once

#include <sys/resource.h>
#include <unistd.h>

namespace plat::testing {

template <typename Work>
bool withNoFreeDescriptors(Work&& work) {
  const int lowestFree = ::dup(0);
  if (lowestFree < 0) return false;
  ::close(lowestFree);
  rlimit saved{};
  if (::getrlimit(RLIMIT_NOFILE, &saved) != 0) return false;
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  if (::setrlimit(RLIMIT_NOFILE, &tight) != 0) return false;
  work();
  return ::setrlimit(RLIMIT_NOFILE, &saved) == 0;
}

template <typename Work>
bool withOneFreeDescriptor(Work&& work) {
  // The lowest free descriptor, held while the limit is set above it.
  const int spare = ::dup(0);
  if (spare < 0) return false;
  bool released = false;
  const bool restored = withNoFreeDescriptors([&] {
    ::close(spare);
    released = true;
    work();
  });
  if (!released) ::close(spare);
  return restored;
}

}  // namespace plat::testing

// withFileSizeLimit: runs `work` as if the disk filled up once a file reached
// `bytes`: every write beyond it fails with EFBIG (a short write where part
// fits), SIGXFSZ ignored meanwhile. Restores the limit and the signal's
// handling before it returns. False when the limit could not be read or set
// (then `work` did not run) or restored.
//
//   ASSERT_TRUE(plat::testing::withFileSizeLimit(4096, [&] { written = store.save(); }));
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace plat::testing {

template <typename Work>
bool withFileSizeLimit(rlim_t bytes, Work&& work) {
  rlimit saved{};
  if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) return false;
  rlimit small = saved;
  small.rlim_cur = bytes;
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
    std::signal(SIGXFSZ, previous);
    return false;
  }
  work();
  const bool restored = ::setrlimit(RLIMIT_FSIZE, &saved) == 0;
  std::signal(SIGXFSZ, previous);
  return restored;
}

}  // namespace plat::testing

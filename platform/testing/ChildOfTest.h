// plat::testing::forkChildOfTest: fork() for a process a test starts (a
// server, a bus or keyring daemon) that ends with the test process however
// that ends: a crashed test's helper would hold the test runner's output open
// until its time-out. Answers as fork() does; a child whose parent has
// already gone exits at once.
//
//   pid_ = plat::testing::forkChildOfTest();
//   if (pid_ == 0) { ...; execlp(...); _exit(127); }
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace plat::testing {

inline pid_t forkChildOfTest() {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
  }
  return pid;
}

}  // namespace plat::testing

// The main of every unit test program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "platform/dispatch/DispatchDiagnostics.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // Work a test set off (a merge after a save, a fetch's completion) may still
  // run on a pool thread; the globals it reads are destroyed once main returns.
  if (!plat::waitForDispatchIdle(std::chrono::seconds(20)))
    std::fprintf(stderr, "test main: queue work still running at exit\n");
  return result;
}

// The main of every unit test program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/dispatch/DispatchDiagnostics.h"
#include "platform/testing/FileEnvironment.h"

int main(int argc, char** argv) {
  // The session that runs the tests is the developer's: its keyring and its
  // notifications are never touched. A test that needs a bus starts its own.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("XDG_RUNTIME_DIR");
  testing::InitGoogleTest(&argc, argv);
  // A folder's tests share this program; each file's environments reach its own tests only.
  plat::testing::FileEnvironments::install();
  const int result = RUN_ALL_TESTS();
  // Work a test set off (a merge after a save, a fetch's completion) may still
  // run on a pool thread; the globals it reads are destroyed once main returns.
  if (!plat::waitForDispatchIdle(std::chrono::seconds(20)))
    std::fprintf(stderr, "test main: queue work still running at exit\n");
  return result;
}

/*
 * Races two threads that switch location services on and off through the routine, then checks that
 * both settings domains hold the same value.
 */
#include "geofixd/Daemon/Core/GXDaemonSettingsRoutines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Core/testing/GXEntitlementGrant.h"
#include "geofixd/Daemon/Core/testing/GXPortTestCaller.h"
#include "geofixd/Daemon/Core/testing/GXUnsupportedClientManagerAdapter.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Daemon/Utilities/GXPreferences.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {


[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(
    [] { GXIntersiloServiceClass::registerClass<GXUnsupportedClientManagerAdapter>("GXClientManagerAdapter"); }));

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// The two daemon ports run their routines at once: the switch must end the
// same in the daemon domain and in the not-backed-up one.
TEST(DaemonSettingsRoutinesTest, LocationServicesSetOnBothPortsAtOnceEndAlikeInBothDomains) {
  // Without this grant the routine would return its failure code and the check for 0 in each racer
  // would fail.
  grant({{"com.zarvo.geofixd.authorizeapplications", true}});
  GXPortTestCaller caller;
  ASSERT_TRUE(caller.ok());
  auto set = [&](bool enabled) {
    // Byte 32 is the flag, so 36 bytes hold the request; the setter writes nothing into the reply.
    std::vector<uint8_t> request(36, 0), reply(36, 0);
    request[32] = enabled ? 1 : 0;
    return _GXDaemonSetLocationServicesEnabled(caller.call(request, reply));
  };
  for (int round = 0; round < 300; ++round) {
    // A fresh counter each round holds both threads until the second has started; otherwise the
    // first could finish before the other begins, and nothing would race.
    std::atomic<int> ready{0};
    auto racer = [&](bool enabled) {
      ++ready;
      while (ready.load() < 2) {
      }
      EXPECT_EQ(set(enabled), 0);
    };
    std::thread on(racer, true), off(racer, false);
    on.join();
    off.join();
    bool daemon = false;
    bool notBackedUp = false;
    ASSERT_TRUE(GXDaemonSettings::instance()->get(kGXLocationServicesEnabledKey, daemon, -1));
    ASSERT_TRUE(GXPreferences("com.zarvo.geofixd.notbackedup", true, "mobile")
                    .get(kGXLocationServicesEnabledNotBackedUpKey, notBackedUp, -1));
    // Either value may win, so only equality is checked. Interleaved writes could leave 1 in one
    // domain and 0 in the other, which the routine's lock prevents.
    ASSERT_EQ(daemon, notBackedUp) << "round " << round;
  }
}

}  // namespace

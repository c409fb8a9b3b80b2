/*
 * Checks the route-hint decoder by itself, then calls location and authorization routines directly
 * while the client manager cannot run. The service table set up before the tests registers the
 * location controller and the authorization cache beside an unsupported client manager adapter.
 * The second test can therefore store a fix in one service and still have no manager to reduce it
 * or record its use. Reply buffers are filled with known bytes beforehand, so a routine that fails
 * but has already written something is caught too.
 */
#include "geofixd/Daemon/Core/GXDaemonLocationRoutines.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXDaemonAuthorizationRoutines.h"
#include "geofixd/Daemon/Core/GXDaemonPortServer.h"
#include "geofixd/Daemon/Core/testing/GXEntitlementGrant.h"
#include "geofixd/Daemon/Core/testing/GXPortTestCaller.h"
#include "geofixd/Daemon/Core/testing/GXUnsupportedClientManagerAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/ipc/PeerCredentials.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {


// Nothing reads this pointer: what matters is the registration its initialiser performs, hence
// maybe_unused.
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXLocationControllerAdapter>("GXLocationControllerAdapter");
  GXIntersiloServiceClass::registerClass<GXUnsupportedClientManagerAdapter>("GXClientManagerAdapter");
  GXIntersiloServiceClass::registerClass<GXClientAuthorizationCache>("GXClientAuthorizationCache");
}));

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

TEST(DaemonLocationRoutinesTest, RouteHintsAreWholeEightByteRecords) {
  // 20 bytes hold two whole hints, bytes 0 to 7 and 8 to 15; the four left over must not become a
  // third.
  std::vector<uint8_t> block(20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
  const auto hints = GXDaemonDecodeRouteHints(block.data(), block.size());
  ASSERT_EQ(hints.size(), 2u);
  // The expected value is copied from the block in host byte order, so the decoder must not swap
  // bytes.
  uint64_t second = 0;
  std::memcpy(&second, block.data() + 8, 8);
  EXPECT_EQ(hints[1], second);
  // Seven bytes are one short of a hint. A null block gives no hints even when its stated length
  // is 16.
  EXPECT_TRUE(GXDaemonDecodeRouteHints(block.data(), 7).empty());
  EXPECT_TRUE(GXDaemonDecodeRouteHints(nullptr, 16).empty());
}

// The client manager reduces the fix a caller asks to have reduced, records
// its use, stores authorizations and reads them; while it is not running
// none of that is answered as done, and the precise fix is not handed out.
TEST(DaemonLocationRoutinesTest, NothingIsAnsweredAsDoneWithoutTheClientManager) {
  // Both rights are granted first, so that a missing entitlement does not explain the failures
  // expected below.
  grant({{"com.zarvo.geofixd.preauthorized", true}, {"com.zarvo.geofixd.authorizeapplications", true}});

  GXClientLocation fix;
  fix.coordinate = {37.123456, -122.0};
  fix.horizontalAccuracy = 5;
  fix.timestamp = GXCommonGetCurrentReferenceTime();
  ASSERT_TRUE(GXLocationController::doSync([&](GXLocationController* controller) {
    // Inside the lambda a failed ASSERT leaves only the lambda, not the test.
    ASSERT_NE(controller, nullptr);
    controller->storeLastLocation(fix);
  }));
  // Pins the precondition of the whole test: the manager's silo cannot be entered.
  ASSERT_FALSE(GXClientManager::doSync([](GXClientManager*) {}));

  GXPortTestCaller caller;
  ASSERT_TRUE(caller.ok());
  std::vector<uint8_t> noRequest;
  // Builds a fresh call for each routine. The call keeps the bare `tail` pointer, so the array
  // behind it must live until the routine returns.
  auto call = [&](GXDaemonPortRoutine routine, const char* bundle, const uint8_t* tail, std::vector<uint8_t>& reply) {
    GXDaemonPortCall c = caller.call(noRequest, reply);
    c.strings[0] = bundle;
    c.strings[1] = "";
    c.tail = tail;
    return routine(c);
  };
  // Whichever value the first tail byte has, the routine must fail and leave all 176 reply bytes
  // zero, so no part of the stored fix gets out.
  for (uint8_t reduced : {uint8_t{0}, uint8_t{1}}) {
    const uint8_t tail[4] = {reduced, 0, 0, 0};
    std::vector<uint8_t> reply(176, 0);
    EXPECT_EQ(call(&_GXDaemonGetLocation, "", tail, reply), kGXPortRoutineFailed) << int(reduced);
    EXPECT_TRUE(std::all_of(reply.begin(), reply.end(), [](uint8_t b) { return b == 0; })) << int(reduced);
  }
  const uint8_t always[4] = {kGXClientAuthorizationStatusAuthorizedAlways, 0, 0, 0};
  std::vector<uint8_t> reply(36, 0);
  EXPECT_EQ(call(&_GXDaemonSetAuthorizationStatusByType, "com.example.maps", always, reply), kGXPortRoutineFailed);
  EXPECT_EQ(call(&_GXDaemonSetAuthorizationStatus, "com.example.maps", always, reply), kGXPortRoutineFailed);
  EXPECT_EQ(call(&_GXDaemonResetAllClients, "", always, reply), kGXPortRoutineFailed);
  // A status nobody could look up is no "not determined".
  const uint8_t anyService[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (GXDaemonPortRoutine routine : {&_GXDaemonGetAuthorizationStatus, &_GXDaemonGetAuthorizationStatusForService}) {
    // With 0xAA in byte 36, even a status of 0 written there would show.
    std::vector<uint8_t> status(40, 0xAA);
    EXPECT_EQ(call(routine, "", anyService, status), kGXPortRoutineFailed);
    EXPECT_EQ(status[36], 0xAA);
  }
}

}  // namespace

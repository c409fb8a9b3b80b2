// Region monitoring, region state and ranging requests of a session, over a
// real channel (GXSessionTest). Small recording services are vended under
// the fence managers' names to see what reaches them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <utility>

#include "geofixd/Daemon/Core/GXDaemonClientRegionHandlers.h"
#include "geofixd/Daemon/Core/testing/GXSessionTest.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXBTLEFenceManager.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXLocationPayload.h"
#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "platform/testing/Eventually.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using MonitoredRegion = GXBTLEBeaconRegion_Type::MonitoredRegion;

// Nothing reads this pointer; the variable exists for its initializer, which runs during static
// initialization and so sets the environment up before any test starts.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// A well-formed UUID shared by the beacon and ranging requests, so entries that differ in
// identifier alone describe the same beacon.
constexpr const char* kUuid = "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0";

// What reached the managers, in order ("add", "remove", "state").
struct Recorded {
  // Guards both vectors: the managers' calls append from their silos while the test thread counts,
  // reads and clears.
  std::mutex mutex;
  // Fences and beacons are kept apart, so the order of arrival is known within one manager but not
  // between the two.
  std::vector<std::pair<std::string, GXFenceManager::Fence>> fences;
  std::vector<std::pair<std::string, MonitoredRegion>> beacons;
  // Takes the lock itself. The mutex is not recursive, so a test must wait on the count before it
  // locks the records to read them.
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return fences.size() + beacons.size();
  }
};
// The object is never destroyed, so a call that a silo still delivers while the process exits
// finds a usable mutex and vectors.
Recorded& recorded() {
  static Recorded& r = *new Recorded();
  return r;
}

// The fence manager's notifier without its member services, recording the
// sessions' requests.
class RecordingFences : public GXFenceManager {
 public:
  // The adapter creates this object inside its own beginService, out of the test's reach, so the
  // constructor leaves its address in latest() for the test to find.
  explicit RecordingFences(std::shared_ptr<GXSilo> silo) : GXFenceManager(std::move(silo), StandIn{}) {
    latest() = this;
  }
  ~RecordingFences() override { latest() = nullptr; }
  // The pointer has no lock of its own. The tests read it inside the fences' silo, and must allow
  // for null before the service has begun or after the manager is gone.
  static RecordingFences*& latest() {
    static RecordingFences* instance = nullptr;
    return instance;
  }
  // In the silo: how many clients hear `n`, and a publication to them.
  int listeners(GXFenceManager_Type::Notification n) { return countClientsForNotifications(&n, 1); }
  // Meant to be called in the fences' silo. It delivers to the clients registered for `n` at that
  // moment, so a session that has not registered yet misses the notification for good.
  void publish(GXFenceManager_Type::Notification n, const GXFenceManager_Type::NotificationData& data) {
    GXMutexGuard guard(fMutex);
    notifyClientsWithData(n, data, false, -1, false);
  }
  // Reports no stored fences and leaves the output vector untouched, whatever the client key.
  bool getClientFences(const std::string&, std::vector<Fence>&) override { return false; }
  void addFence(const Fence& fence) override { note("add", fence); }
  // A removal arrives as three strings and not as a fence. They are put into a Fence so that every
  // record has the same shape; its radius, options and other fields keep their defaults and say
  // nothing about the request.
  void removeFence(const std::string& clientKey, const std::string& identifier, const std::string& onBehalfOf) override {
    Fence fence;
    fence.clientKey = clientKey;
    fence.identifier = identifier;
    fence.onBehalfOf = onBehalfOf;
    note("remove", fence);
  }
  void requestRegionState(const Fence& fence) override { note("state", fence); }

 private:
  // Stores a copy, so the test can examine the fence after the session's call, or the session
  // itself, has ended.
  static void note(const char* what, const Fence& fence) {
    std::lock_guard<std::mutex> lock(recorded().mutex);
    recorded().fences.emplace_back(what, fence);
  }
};

// Has no state of its own: what it receives goes to the shared records, and it reports no
// monitored regions for any client.
class RecordingBeacons : public GXBTLEFenceManagerConcrete {
 public:
  std::vector<MonitoredRegion> getMonitoredRegions(const std::string&) override { return {}; }
  void addMonitoredRegion(const MonitoredRegion& region) override { note("add", region); }
  void removeMonitoredRegion(const MonitoredRegion& region) override { note("remove", region); }
  void requestRegionState(const MonitoredRegion& region) override { note("state", region); }

 private:
  static void note(const char* what, const MonitoredRegion& region) {
    std::lock_guard<std::mutex> lock(recorded().mutex);
    recorded().beacons.emplace_back(what, region);
  }
};

class RecordingFencesAdapter
    : public GXServiceAdapter<RecordingFencesAdapter, GXNotifierServiceAdapter, GXFenceManagerProtocol> {
 public:
  static constexpr const char* kSiloName = "RecordingFencesSilo";
  static bool isSupported() { return true; }
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override {
    initWithInboundProtocol(&GXFenceManagerProtocol::protocol(), &GXNotifierServiceClientProtocol::protocol(), silo);
  }
  // The adapter takes ownership of the recording manager, and the manager's constructor sets
  // latest(). From here on the test can publish notifications through it.
  void beginService() override { adoptNotifier(std::make_unique<RecordingFences>(silo())); }
  // The downcast holds because beginService adopts a RecordingFences, which derives from
  // GXFenceManager; another notifier adopted there would break it.
  GXFenceManager* adaptee() const { return static_cast<GXFenceManager*>(notifier()); }
};

class RecordingBeaconsAdapter : public GXIntersiloService, public virtual GXBTLEFenceManagerProtocol {
 public:
  // Created at the first call and shared by all later ones. The shared_ptr is never destroyed, so
  // the silo outlives every test and stays the same one across fixtures.
  static std::shared_ptr<GXSilo> getSilo() {
    static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("RecordingBeaconsSilo"));
    return silo;
  }
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override {
    initWithInboundProtocol(&GXBTLEFenceManagerProtocol::protocol(), &GXIntersiloClientProtocol::protocol(), silo);
  }
  void beginService() override {}
  void endService() override {}
  // Runs the block at once in the thread that calls it, so blocks are recorded in the order they
  // come in. An empty block is ignored, since calling an empty function would throw.
  void doAsync(GXBTLEFenceManager::Block block) override {
    static RecordingBeacons& beacons = *new RecordingBeacons();
    if (block) block(&beacons);
  }
};

// Builds a request that works for both monitoring and state. The defaults describe a complete
// beacon; the tests vary the identifier, the UUID text and whether it subscribes.
GXNameValuePair beaconRequest(const std::string& identifier, const std::string& uuid, bool subscribe = true) {
  GXNameValuePair info;
  // The region type picks the branch in the handlers: 0 is a beacon region, 1 a circular one. The
  // metric test sends 7 to get neither.
  info.set("kGXConnectionMessageRegionTypeKey", 0);
  info.set("kGXConnectionMessageSubscribeKey", subscribe);
  info.set("kGXConnectionMessageNameKey", identifier);
  info.set("kGXConnectionMessageOnBehalfOfKey", std::string());
  // All four flags are on, so the region's options come out as 15, the four lowest bits together.
  for (const char* flag : {"kGXConnectionMessageNotifyOnEntryKey", "kGXConnectionMessageNotifyOnExitKey",
                           "kGXConnectionMessageConservativeEntry", "kGXConnectionMessageNotifyEntryStateOnDisplayKey"})
    info.set(flag, true);
  info.set("kGXConnectionMessageProximityUUIDKey", uuid);
  info.set("kGXConnectionMessageMajorKey", 7);
  info.set("kGXConnectionMessageMinorKey", 9);
  // Bit 3 is set on purpose: the handlers keep bits 0 to 2, so 0x0f must reach the manager as 7.
  info.set("kGXConnectionMessageRegionDefinitionKey", 0x0f);
  return info;
}

// The circular counterpart. It has no on-behalf-of key at all, which makes the region the client's
// own. Entry and conservative entry are on and exit is off, which gives options 5 and shows that a
// flag sent as false stays out of the sum.
GXNameValuePair circularRequest(const std::string& identifier, bool subscribe = true) {
  GXNameValuePair info;
  info.set("kGXConnectionMessageRegionTypeKey", 1);
  info.set("kGXConnectionMessageSubscribeKey", subscribe);
  info.set("kGXConnectionMessageNameKey", identifier);
  info.set("kGXConnectionMessageNotifyOnEntryKey", true);
  info.set("kGXConnectionMessageNotifyOnExitKey", false);
  info.set("kGXConnectionMessageConservativeEntry", true);
  info.set("kGXConnectionMessageLatitudeKey", 37.33);
  info.set("kGXConnectionMessageLongitudeKey", -122.03);
  // The one radius in these requests, so the session's metric must show 150 as both its smallest
  // and its largest.
  info.set("kGXConnectionMessageRadiusKey", 150.0);
  info.set("kGXConnectionMessageDesiredAccuracyKey", 65.0);
  info.set("kGXConnectionMessageReferenceFrameKey", 1);
  return info;
}

// A ranging error's region name and error code ("" and -1 for a missing key).
std::pair<std::string, long long> rangingErrorOf(const MessagePtr& error) {
  GXNameValuePair payload;
  error->getNameValuePair(payload);
  std::pair<std::string, long long> out{"", -1};
  // Both fields are set back after a failed get, so that anything the get may have left behind
  // cannot pass for a received value.
  if (!payload.get("kGXConnectionMessageNameKey", out.first, -1)) out.first.clear();
  if (!payload.get("kGXConnectionMessageErrorKey", out.second, -1)) out.second = -1;
  return out;
}

MessagePtr message(const char* name, const GXNameValuePair& info) {
  return std::make_shared<GXConnectionMessage>(name, info);
}

class RegionsTest : public GXSessionTest {
 protected:
  const char* service() const override { return "com.zarvo.geofixd.regions-test"; }
  // The recording adapters are registered before the base fixture sets up, so that whatever looks
  // a fence manager up by name from then on finds them.
  void SetUp() override {
    GXIntersiloServiceClass::registerClass(GXIntersiloServiceClass::of<RecordingFencesAdapter>("GXFenceManagerAdapter"));
    GXIntersiloServiceClass::registerClass(
        GXIntersiloServiceClass::of<RecordingBeaconsAdapter>("GXBTLEFenceManagerAdapter"));
    GXSessionTest::SetUp();
    // The records outlive each test, so they are emptied here to let every test count from zero.
    // The lock is needed because the silos may already be running.
    std::lock_guard<std::mutex> lock(recorded().mutex);
    recorded().fences.clear();
    recorded().beacons.clear();
  }
  // Calls reach the managers asynchronously.
  bool recordedBecomes(size_t n) { return plat::testing::eventually([&] { return recorded().count() == n; }); }
};

// Sends one beacon as a monitoring and as a state request and expects the same region from both,
// which shows that the two handlers decode alike. A third request with a malformed UUID must add
// nothing, so two records are expected from three messages.
TEST_F(RegionsTest, BeaconRegionWithEveryFlagCarriesOptionsFifteenToMonitoringAndState) {
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  // The client key is read in the session's silo and kept as a copy, for comparison on the test
  // thread later.
  const std::string key = ask([&] { return session->getClientName().getClientKey(); });
  in([&] {
    session->handleMessageRegionMonitoring(message("kGXConnectionMessageRegionMonitoring", beaconRequest("door", kUuid)));
    session->handleMessageRegionState(message("kGXConnectionMessageRegionState", beaconRequest("door", kUuid)));
    // A UUID that does not parse never reaches the manager nor the subscriptions.
    session->handleMessageRegionMonitoring(
        message("kGXConnectionMessageRegionMonitoring", beaconRequest("lobby", "not-a-uuid")));
  });
  // Comes before the lock below, because the wait itself locks the records each time it counts.
  ASSERT_TRUE(recordedBecomes(2));
  std::lock_guard<std::mutex> lock(recorded().mutex);
  ASSERT_EQ(recorded().beacons.size(), 2u);
  for (const auto& [what, region] : recorded().beacons) {
    EXPECT_EQ(region.options, 15u) << what;
    EXPECT_EQ(region.clientKey, key);
    EXPECT_EQ(region.identifier, "door");
    EXPECT_EQ(region.definition, 7);  // bits 0-2 kept
    EXPECT_EQ(region.major, 7);
    EXPECT_EQ(region.minor, 9);
  }
  // Calls to one manager keep the order in which the session made them, so the position alone
  // tells the two requests apart.
  EXPECT_EQ(recorded().beacons[0].first, "add");
  EXPECT_EQ(recorded().beacons[1].first, "state");
}

// Walks one session through a refused proxied region, an addition and a removal of its own, a
// region of an unknown type and its own end. Of the four messages only the addition and the
// removal may reach the fence manager.
TEST_F(RegionsTest, CircularRegionsNeedTheProxyRightToActForAnotherAndKeepTheMetric) {
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  GXNameValuePair proxied = circularRequest("home");
  proxied.set("kGXConnectionMessageOnBehalfOfKey", std::string("com.example.other"));
  GXNameValuePair other = circularRequest("other");
  // Type 7 is neither beacon nor circular, so there is no manager to hand it to.
  other.set("kGXConnectionMessageRegionTypeKey", 7);
  in([&] {
    // The refusal must come before any bookkeeping: afterwards there is no circular request on
    // record and the subscription mask is still 0.
    session->handleMessageRegionMonitoring(message("kGXConnectionMessageRegionMonitoring", proxied));
    EXPECT_FALSE(session->regions().hasCircularRegionRequest());
    EXPECT_EQ(session->getSubscriptionAuthorizationMask(), 0u);
    // Without the key the region is the client's own.
    session->handleMessageRegionMonitoring(message("kGXConnectionMessageRegionMonitoring", circularRequest("home")));
    session->handleMessageRegionMonitoring(
        message("kGXConnectionMessageRegionMonitoring", circularRequest("home", false)));
    // Still true after the removal: the flag says that a circular region was requested, not that
    // one is monitored now.
    EXPECT_TRUE(session->regions().hasCircularRegionRequest());
    const auto& metric = session->regions().locationMonitorSession();
    EXPECT_TRUE(metric.metric.valid);
    // Additions and removals are counted separately. The removal raises its own counter to 1 and
    // does not take the number of fences back to 0.
    EXPECT_EQ(metric.numFences, 1);
    EXPECT_EQ(metric.numFencesRemoved, 1);
    EXPECT_EQ(metric.fenceRadiusMin, 150.0);
    EXPECT_EQ(metric.fenceRadiusMax, 150.0);
    // Another kind only records the subscription.
    session->handleMessageRegionMonitoring(message("kGXConnectionMessageRegionMonitoring", other));
    EXPECT_EQ(session->getSubscriptionAuthorizationMask(), 3u);
  });
  {
    // The metric ends with the session.
    GXLogCapture log;
    // Ends the session, and the log must show its metric closing. `session` must not be used past
    // this point.
    in([&] { sessions_->clear(); });
    EXPECT_THAT(log.text(), HasSubstr("ending metric session (LocationMonitorSession) for "));
  }
  // The managers were handed copies of the regions, so both calls are still recorded although the
  // session that made them has ended.
  ASSERT_TRUE(recordedBecomes(2));
  std::lock_guard<std::mutex> lock(recorded().mutex);
  ASSERT_EQ(recorded().fences.size(), 2u);
  const auto& [added, fence] = recorded().fences[0];
  EXPECT_EQ(added, "add");
  EXPECT_EQ(fence.identifier, "home");
  EXPECT_EQ(fence.onBehalfOf, "");
  EXPECT_EQ(fence.options, 5u);  // entry and conservative entry
  EXPECT_EQ(fence.radius, 150.0);
  EXPECT_EQ(fence.desiredAccuracy, 65.0);
  EXPECT_EQ(fence.referenceFrame, 1);
  EXPECT_EQ(recorded().fences[1].first, "remove");
}

// Every entry has the same UUID, major and minor. Entries with equal definitions therefore name
// the same beacon and share one key in the ranged regions, with their identifiers side by side in
// that key's set.
GXNameValuePair rangingRequest(const std::vector<std::pair<std::string, int>>& entries, bool withOptions = true) {
  plat::ValueRef list = Value::array();
  for (const auto& [identifier, definition] : entries) {
    list->append(Value::dictionary({{"kGXConnectionMessageIdentifierKey", Value::string(identifier)},
                                    {"kGXConnectionMessageProximityUUIDKey", Value::string(kUuid)},
                                    {"kGXConnectionMessageMajorKey", Value::int64(1)},
                                    {"kGXConnectionMessageMinorKey", Value::int64(2)},
                                    {"kGXConnectionMessageRegionDefinitionKey", Value::int64(definition)}}));
  }
  GXNameValuePair info;
  info.set("kGXConnectionMessageSubscribeKey", true);
  info.set("kGXConnectionMessageRegionsKey", list);
  info.set("kGXConnectionMessageNotifyOnEntryKey", false);
  // Leaving out this single option makes the whole request incomplete; the options belong to the
  // request and not to its entries.
  if (withOptions) info.set("kGXConnectionMessageNotifyOnExitKey", false);
  info.set("kGXConnectionMessageNotifyEntryStateOnDisplayKey", false);
  info.set("kGXConnectionMessageConservativeEntry", false);
  return info;
}

// Follows the ranged regions through three requests of a client without the ranging entitlement,
// then repeats the refused one with it.
TEST_F(RegionsTest, RangingKeepsEveryIdentifierOfABeaconAndRefusesAnyBeaconWithoutTheEntitlement) {
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  in([&] {
    // One refusal for a region the request repeats; bits above 2 don't define a region, so 8 is "any" too.
    session->handleRequestRanging(
        true, rangingRequest({{"a", 7}, {"any", 0}, {"b", 7}, {"any", 0}, {"any", 0}, {"high", 8}}));
    const auto& ranged = session->regions().rangedRegions();
    // One beacon, although two identifiers were kept: the map counts beacons and the set under the
    // key holds the client's regions.
    ASSERT_EQ(ranged.size(), 1u);
    std::vector<std::string> identifiers;
    for (const auto& region : ranged.begin()->second) identifiers.push_back(region.identifier);
    EXPECT_THAT(identifiers, ElementsAre("a", "b"));
    EXPECT_NE(session->getSubscriptionAuthorizationMask() & kGXClientAuthorizationTypeRanging, 0u);
  });
  MessagePtr error = next("kGXConnectionMessageRangingError");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(rangingErrorOf(error), std::make_pair(std::string("any"), 1LL));
  error = next("kGXConnectionMessageRangingError");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(rangingErrorOf(error), std::make_pair(std::string("high"), 1LL));
  // Waits a short while for a third error, which would mean that the repeated "any" was reported
  // again.
  EXPECT_EQ(next("kGXConnectionMessageRangingError", std::chrono::milliseconds(300)), nullptr);
  in([&] {
    // A missing option ends the request: nothing is ranged, the subscription stays.
    session->handleRequestRanging(true, rangingRequest({{"a", 7}, {"b", 7}}, false));
    EXPECT_TRUE(session->regions().rangedRegions().empty());
    EXPECT_NE(session->getSubscriptionAuthorizationMask() & kGXClientAuthorizationTypeRanging, 0u);
    // An empty list stops ranging and drops the subscription.
    session->handleRequestRanging(true, rangingRequest({}));
    EXPECT_EQ(session->getSubscriptionAuthorizationMask() & kGXClientAuthorizationTypeRanging, 0u);
  });
  // With the entitlement any beacon may be ranged.
  grant({{"com.zarvo.geofixd.ranging", true}});
  session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  in([&] {
    session->handleRequestRanging(true, rangingRequest({{"any", 0}}));
    // The same definition 0 that was refused above is now kept, and no error follows.
    EXPECT_EQ(session->regions().rangedRegions().size(), 1u);
  });
  EXPECT_EQ(next("kGXConnectionMessageRangingError", std::chrono::milliseconds(300)), nullptr);
}

// A denied client hears that the ranging of each of its regions stopped.
TEST_F(RegionsTest, DenyingAClientReportsEachRangedRegion) {
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  // Both calls run in one visit to the silo, so the denial finds the two regions already ranged.
  in([&] {
    session->handleRequestRanging(true, rangingRequest({{"a", 7}, {"b", 7}}));
    session->setRegistrationResult(kGXClientRegistrationResultFailedUserDenied);
  });
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    MessagePtr error = next("kGXConnectionMessageRangingError");
    ASSERT_NE(error, nullptr) << i;
    const auto [name, code] = rangingErrorOf(error);
    EXPECT_EQ(code, 1);
    names.push_back(name);
  }
  // "a" and "b" share one beacon, so the errors come in the order of that beacon's set, sorted by
  // identifier, and not of separate map keys.
  EXPECT_THAT(names, ElementsAre("a", "b"));
}

// A client that may not range hears of each region its request adds, once:
// the regions of its earlier request are not reported again.
TEST_F(RegionsTest, ADeniedClientHearsOfEachRangedRegionItAddsOnce) {
  GXDaemonClient* session = connect(kGXClientRegistrationResultFailedUserDenied);
  ASSERT_NE(session, nullptr);
  // Each request is compared with the regions kept from the one before. The first adds "a" and
  // "b", the second adds "c" alone, and the third replaces all three with "d". That makes four
  // errors; regions that merely drop out are not reported.
  in([&] {
    session->handleRequestRanging(true, rangingRequest({{"a", 7}, {"b", 7}}));
    session->handleRequestRanging(true, rangingRequest({{"a", 7}, {"b", 7}, {"c", 7}}));
    session->handleRequestRanging(true, rangingRequest({{"d", 7}}));
  });
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    MessagePtr error = next("kGXConnectionMessageRangingError");
    ASSERT_NE(error, nullptr) << i;
    const auto [name, code] = rangingErrorOf(error);
    EXPECT_EQ(code, 1);
    names.push_back(name);
  }
  EXPECT_THAT(names, ElementsAre("a", "b", "c", "d"));
}

// Ranging starts with the regions the session keeps, and an Always client in
// the background (WhenInUse would not cover it) uses its Always powers.
TEST_F(RegionsTest, RangingStartsWithTheKeptRegionsAndNotesAlwaysUse) {
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  {
    // Each half has a capture of its own. The second half checks that a start is not logged, and
    // would fail on the start logged by the first.
    GXLogCapture log;
    in([&] { session->handleRequestRanging(true, rangingRequest({{"a", 7}, {"b", 7}, {"c", 3}})); });
    const std::string text = log.text();
    // The count is of client regions, not beacons: "a" and "b" are the same beacon but count as
    // two, and "c" makes three. The full stop and line break pin the end of the number.
    EXPECT_THAT(text, HasSubstr("Starting ranging for regions,3.\n"));
    // This text would appear if ranging were started before the new regions were stored.
    EXPECT_THAT(text, Not(HasSubstr("There are no regions to range.")));
    EXPECT_THAT(text, HasSubstr("Considering whether to mark client"));
  }
  {
    // A missing option leaves the subscription without regions.
    GXLogCapture log;
    in([&] {
      // The incomplete request leaves the session subscribed with nothing to range, and the status
      // change then makes it look at its ranging again in that state.
      session->handleRequestRanging(true, rangingRequest({{"a", 7}}, false));
      session->handleAuthorizationStatusChange();
    });
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("There are no regions to range.\n"));
    EXPECT_THAT(text, Not(HasSubstr("Starting ranging")));
  }
}

// A region of another application, monitored or asked about, reaches a
// manager only from a client with the proxy right, and then as that
// application's.
TEST_F(RegionsTest, EveryRegionAskForAnotherApplicationNeedsTheProxyRight) {
  struct Ask {
    const char* message;
    GXNameValuePair info;
  };
  std::vector<Ask> asks = {
      {"kGXConnectionMessageRegionMonitoring", circularRequest("home")},
      {"kGXConnectionMessageRegionState", circularRequest("home")},
      {"kGXConnectionMessageRegionMonitoring", circularRequest("home", false)},
      {"kGXConnectionMessageRegionMonitoring", beaconRequest("door", kUuid)},
      {"kGXConnectionMessageRegionState", beaconRequest("door", kUuid)},
      {"kGXConnectionMessageRegionMonitoring", beaconRequest("door", kUuid, false)},
  };
  // Sets the key on every request in one place, replacing the value that the beacon builder put
  // there.
  for (Ask& ask : asks) ask.info.set("kGXConnectionMessageOnBehalfOfKey", std::string("com.example.other"));
  const auto sendAll = [&](GXDaemonClient* session) {
    in([&] {
      for (const Ask& ask : asks) {
        // The message name decides which handler gets the request, as the two handlers are called
        // directly here and not through the channel.
        if (std::string(ask.message) == "kGXConnectionMessageRegionState")
          session->handleMessageRegionState(message(ask.message, ask.info));
        else
          session->handleMessageRegionMonitoring(message(ask.message, ask.info));
      }
    });
  };
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  sendAll(session);
  // Each manager takes its calls in order: one that had reached it would be
  // there before the client's own ask that follows.
  in([&] {
    session->handleMessageRegionState(message("kGXConnectionMessageRegionState", circularRequest("own")));
    session->handleMessageRegionState(message("kGXConnectionMessageRegionState", beaconRequest("own", kUuid)));
  });
  // An absence cannot be waited for, so the client's own two asks serve as markers. Once both are
  // recorded, any of the six that had got through would be in the records as well.
  ASSERT_TRUE(recordedBecomes(2));
  {
    std::lock_guard<std::mutex> lock(recorded().mutex);
    ASSERT_EQ(recorded().fences.size(), 1u);
    ASSERT_EQ(recorded().beacons.size(), 1u);
    EXPECT_EQ(recorded().fences[0].second.identifier, "own");
    EXPECT_EQ(recorded().beacons[0].second.identifier, "own");
    // Emptied so that the second round counts from zero. The enclosing block then releases the
    // lock, which the next wait needs.
    recorded().fences.clear();
    recorded().beacons.clear();
  }
  grant({{"com.zarvo.geofixd.region_proxy_service", true}});
  session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  sendAll(session);
  // All six arrive this time: three fences and three beacons, each under the other application's
  // name.
  ASSERT_TRUE(recordedBecomes(asks.size()));
  std::lock_guard<std::mutex> lock(recorded().mutex);
  for (const auto& [what, fence] : recorded().fences) EXPECT_EQ(fence.onBehalfOf, "com.example.other") << what;
  for (const auto& [what, region] : recorded().beacons) EXPECT_EQ(region.onBehalfOf, "com.example.other") << what;
}

// Identifiers and on-behalf-of texts are the client's: however long, they
// reach the managers whole and the log cut.
TEST_F(RegionsTest, AHugeRegionNameIsCutInEveryLogRecord) {
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  // 1 << 20 is 1,048,576 bytes, far above the limit of 1024 that each log record is checked
  // against below.
  const std::string huge(size_t{1} << 20, 'x');
  GXNameValuePair proxied = circularRequest("home");
  proxied.set("kGXConnectionMessageOnBehalfOfKey", huge);
  GXLogCapture log;
  in([&] {
    // Added without an on-behalf-of key, asked for its state, removed.
    session->handleMessageRegionMonitoring(message("kGXConnectionMessageRegionMonitoring", circularRequest(huge)));
    session->handleMessageRegionState(message("kGXConnectionMessageRegionState", circularRequest(huge)));
    session->handleMessageRegionMonitoring(
        message("kGXConnectionMessageRegionMonitoring", circularRequest(huge, false)));
    session->handleMessageRegionMonitoring(message("kGXConnectionMessageRegionMonitoring", proxied));
    session->handleMessageRegionMonitoring(
        message("kGXConnectionMessageRegionMonitoring", beaconRequest(huge, "not-a-uuid")));
    // Definition 0 has this region refused for lack of the entitlement, which takes the huge
    // identifier through the refusal's logging.
    GXNameValuePair ranging = rangingRequest({{huge, 0}});
    session->handleRequestRanging(true, ranging);
    // An entry on behalf of another application, which ranging refuses for every client. Here the
    // huge text is the on-behalf-of value and the identifier is short.
    plat::ValueRef proxiedEntry = Value::array();
    proxiedEntry->append(Value::dictionary({{"kGXConnectionMessageIdentifierKey", Value::string("a")},
                                            {"kGXConnectionMessageOnBehalfOfKey", Value::string(huge)}}));
    ranging.set("kGXConnectionMessageRegionsKey", proxiedEntry);
    session->handleRequestRanging(true, ranging);
  });
  // Three of the seven requests reach a manager: the addition, the state request and the removal
  // of the circular region. The proxied region, the malformed beacon and both ranging requests end
  // in the session.
  ASSERT_TRUE(recordedBecomes(3));
  const std::string text = log.text();
  // A cut text ends with its full length, here "...(1048576 bytes)", so the log still tells how
  // long the name was.
  EXPECT_THAT(text, HasSubstr("...(" + std::to_string(huge.size()) + " bytes)"));
  std::istringstream records(text);
  // Checks every captured line and not just those about regions. A failure prints the first 200
  // characters, so that it does not flood the output itself.
  for (std::string record; std::getline(records, record);) EXPECT_LT(record.size(), 1024u) << record.substr(0, 200);
  std::lock_guard<std::mutex> lock(recorded().mutex);
  // The cut is for the log alone: the managers get the identifier at its full length.
  for (const auto& [what, fence] : recorded().fences) EXPECT_EQ(fence.identifier.size(), huge.size()) << what;
}

// The session turns the fence manager's notifications about its own fences
// into region messages: an entry with its fix, region states mapped as the
// client reads them, refusals as errors 5 and 4.
TEST_F(RegionsTest, FenceNotificationsBecomeRegionMessages) {
  namespace FT = GXFenceManager_Type;
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  std::string key;
  in([&] { key = session->getClientName().getClientKey(); });
  // Runs `f` in the fences' silo and returns when it is done, so lambdas may capture the test's
  // locals by reference. Without a live manager it does nothing, and results keep their initial
  // values.
  auto inFences = [](const std::function<void(RecordingFences*)>& f) {
    RecordingFencesAdapter::getSilo()->sync([&] {
      if (RecordingFences* m = RecordingFences::latest()) f(m);
    });
  };
  ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXFenceManager"));
  // The session's fence client registers asynchronously. Publishing before it listens would reach
  // nobody and the waits below would end empty-handed. While there is no manager `n` stays 0 and
  // the wait goes on.
  ASSERT_TRUE(plat::testing::eventually([&] {
    int n = 0;
    inFences([&](RecordingFences* m) { n = m->listeners(FT::kNotificationRegionStateRequest); });
    return n > 0;
  }));
  FT::NotificationData data;
  // Carries the session's own client key, because the session turns only fences its client owns
  // into messages.
  data.fence = FT::Fence(key, "home", 37.5, -122.25, 200, 10);
  // Entry alone is set, so the message must carry false for exit.
  data.fence.monitorFlags = FT::kMonitorFlagNotifyOnEntry;
  data.location.coordinate = {37.5, -122.25};
  data.location.horizontalAccuracy = 5;
  data.location.type = 1;
  inFences([&](RecordingFences* m) { m->publish(FT::kNotificationFenceEntry, data); });
  MessagePtr event = next("kGXConnectionMessageRegionMonitoring");
  ASSERT_NE(event, nullptr);
  GXNameValuePair payload;
  ASSERT_TRUE(event->getNameValuePair(payload));
  // The variables start with values that differ from the expected ones (-1, 0, true), so a get
  // that leaves its output untouched cannot pass.
  int value = -1;
  std::string name;
  double radius = 0;
  bool exit = true;
  EXPECT_TRUE(payload.get("kGXConnectionMessageEventKey", value, -1));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(payload.get("kGXConnectionMessageNameKey", name, -1));
  EXPECT_EQ(name, "home");
  EXPECT_TRUE(payload.get("kGXConnectionMessageRadiusKey", radius, -1));
  EXPECT_EQ(radius, 200);
  EXPECT_TRUE(payload.get("kGXConnectionMessageNotifyOnExitKey", exit, -1));
  EXPECT_FALSE(exit);
  GXNameValuePair location;
  ASSERT_TRUE(payload.get("kGXConnectionMessageLocationKey", location, -1));
  GXTypeLocation fix;
  EXPECT_TRUE(GXLocationPayloadRead(fix, location));
  EXPECT_EQ(fix.coordinate.latitude, 37.5);

  // State 0 is sent to the client as status 1 and state 1 as status 2. Any other value falls back
  // to 0, shown with one below the range (-1) and one above it (5).
  struct Case {
    int32_t state;
    int status;
  } states[] = {{0, 1}, {1, 2}, {-1, 0}, {5, 0}};
  for (const Case& c : states) {
    // The fence in `data` stays the same from case to case, so the answers differ by the state
    // alone.
    data.status = c.state;
    inFences([&](RecordingFences* m) { m->publish(FT::kNotificationRegionStateRequest, data); });
    MessagePtr answer = next("kGXConnectionMessageRegionState");
    ASSERT_NE(answer, nullptr) << c.state;
    GXNameValuePair p;
    ASSERT_TRUE(answer->getNameValuePair(p));
    EXPECT_TRUE(p.get("kGXConnectionMessageStatusKey", value, -1));
    EXPECT_EQ(value, c.status) << c.state;
  }
  for (auto [refusal, code] : {std::pair{FT::kNotificationFenceFailure, 5LL}, {FT::kNotificationFenceNotAuthorized, 4LL}}) {
    // A plain copy for the lambda: before C++20 a structured binding cannot be captured.
    const FT::Notification n = refusal;
    inFences([&](RecordingFences* m) { m->publish(n, data); });
    MessagePtr error = next("kGXConnectionMessageRegionMonitoringError");
    ASSERT_NE(error, nullptr) << n;
    GXNameValuePair p;
    ASSERT_TRUE(error->getNameValuePair(p));
    long long got = -1;
    EXPECT_TRUE(p.get("kGXConnectionMessageErrorKey", got, -1));
    // A failed fence is reported as 5 and an unauthorized one as 4, so the client can tell the two
    // apart although both arrive under the same message name.
    EXPECT_EQ(got, code);
  }
}

}  // namespace

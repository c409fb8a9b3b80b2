#include "podcasts/Source/Classes/Store/BWStoreBag.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/prefs/Preferences.h"
#include "platform/store/StoreBagSource.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

size_t bagRequests(const plat::testing::StoreSimulator& sim) {
  const std::string log = sim.requests();
  size_t n = 0;
  for (size_t at = log.find("\"/bag.plist\""); at != std::string::npos; at = log.find("\"/bag.plist\"", at + 1)) ++n;
  return n;
}

// One process-wide bag: its whole life in one test.
TEST(BWStoreBagTest, LoadsAtStartAndOnEachTransitionToReachableUntilOneSucceeds) {
  plat::testing::StoreSimulator sim;
  sim.control(R"({"faults": [{"path": "/bag.plist", "status": 503}],
                  "limits": {"podcast": 2000000, "video-podcast": 3000000},
                  "bag": {"set": {"viewPodcast": "http://store.example/view", "upp-disabled": false,
                                  "unknown-key": "x"},
                          "omit": ["podcast-welcome-room-url"]}})");
  ASSERT_TRUE(plat::prefs::setValue(plat::StoreBagSource::kPreferencesDomain, plat::StoreBagSource::kBagURLKey,
                                    plat::Value::string(sim.url("/bag.plist")), "mobile"));
  std::atomic<int> posted{0};
  auto token = plat::LocalNotificationCenter::shared().addObserver(BWStoreBag::kDidLoadNotification,
                                                                   [&](const auto&...) { ++posted; });

  // Creation loads; the store answers 503, so the defaults stay.
  BWStoreBag& bag = BWStoreBag::sharedInstance();
  ASSERT_TRUE(plat::testing::eventually([&] { return bagRequests(sim) == 1; }));
  EXPECT_FALSE(bag.bagHasLoaded());
  EXPECT_EQ(bag.downloadLimitPodcast(), 104857600);
  EXPECT_EQ(bag.downloadLimitVideoPodcast(), 104857600);
  for (const std::string& key : BWStoreBag::keys()) EXPECT_FALSE(bag.bagValueForKey(key)) << key;

  // Changes other than unreachable to reachable start nothing.
  bag.reachabilityChangedFrom(true, false);
  bag.reachabilityChangedFrom(true, true);
  bag.reachabilityChangedFrom(false, false);
  bag.reachabilityChangedFrom(false, true);
  ASSERT_TRUE(plat::testing::eventually([&] { return bag.bagHasLoaded(); }));
  EXPECT_EQ(bagRequests(sim), 2u);
  EXPECT_TRUE(plat::testing::eventually([&] { return posted.load() == 1; }));

  EXPECT_EQ(bag.downloadLimitPodcast(), 2000000);
  EXPECT_EQ(bag.downloadLimitVideoPodcast(), 3000000);
  ASSERT_TRUE(bag.bagValueForKey("library-link"));
  EXPECT_EQ(bag.bagValueForKey("library-link")->str(), sim.url("/library-link"));
  ASSERT_TRUE(bag.bagValueForKey("upp-disabled"));
  EXPECT_FALSE(bag.bagValueForKey("upp-disabled")->boolValue());
  EXPECT_TRUE(bag.bagValueForKey("podcast-pqm-reporting-on-qtv-enabled"));
  EXPECT_FALSE(bag.bagValueForKey("podcast-welcome-room-url"));  // not in this bag
  EXPECT_FALSE(bag.bagValueForKey("unknown-key"));                // not a known key
  EXPECT_FALSE(bag.bagValueForKey("network-constraints"));
  EXPECT_FALSE(bag.bagValueForKey("viewPodcast"));                // plain http to another host
  EXPECT_TRUE(bag.bag()->entry("unknown-key"));

  // Once loaded: no more loads, and a repeated or later bag changes nothing.
  bag.reachabilityChangedFrom(false, true);
  bag.setBag(bag.bag());
  auto other = plat::Value::dictionary();
  other->setEntry("library-link", plat::Value::string("https://other.example/link"));
  bag.bagDidLoad(other);
  bag.loadBagIfNeeded();
  bag.queue()->sync([] {});
  EXPECT_EQ(bagRequests(sim), 2u);
  EXPECT_EQ(bag.bagValueForKey("library-link")->str(), sim.url("/library-link"));
  EXPECT_EQ(posted.load(), 1);
  plat::LocalNotificationCenter::shared().removeObserver(token);
}

}  // namespace

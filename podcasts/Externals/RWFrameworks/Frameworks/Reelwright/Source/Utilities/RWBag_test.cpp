#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWBag.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/app/Application.h"
#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/Files.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ApplicationRWCompatibility.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// A bag nothing answers for: refreshes fail and leave what the cache gave.
constexpr const char* kDeadURL = "http://127.0.0.1:9/rwbag.plist";

// Lets the fetches the test set off end, so none is in flight when the
// process exits (its transfer would be reported as leaked).
void settle(const std::shared_ptr<RWBag>& bag) { bag->dispatchQueue()->sync([] {}); }

const std::string kPublished =
    "<plist version=\"1.0\"><dict><key>BASE</key><dict><key>a</key><integer>1</integer><key>b</key>"
    "<integer>2</integer><key>c</key><dict><key>d</key><string>deep</string></dict></dict>"
    "<key>2.1</key><dict><key>b</key><integer>3</integer></dict></dict></plist>";

int64_t integer(const plat::ValueRef& v) {
  int64_t n = -1;
  if (v) v->numberAs(n);
  return n;
}

void writeAged(const std::string& path, const std::string& bytes, double ageSeconds) {
  ASSERT_TRUE(plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0600).ok());
  struct timeval times[2];
  gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= time_t(ageSeconds);
  times[1] = times[0];
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

TEST(RWBagTest, TheVersionsOverridesReplaceAndAddToTheBase) {
  auto bag = RWBag::initWithBagURL(kDeadURL);
  bag->setAppVersion("2.1");
  plat::ValueRef v = bag->parseBagValuesFromData(kPublished);
  ASSERT_TRUE(v);
  EXPECT_EQ(integer(v->entry("a")), 1);
  EXPECT_EQ(integer(v->entry("b")), 3);
  bag->setAppVersion("2.2");
  v = bag->parseBagValuesFromData(kPublished);
  EXPECT_EQ(integer(v->entry("b")), 2);
  EXPECT_FALSE(bag->parseBagValuesFromData(""));
  EXPECT_FALSE(bag->parseBagValuesFromData("<plist version=\"1.0\"><array/></plist>"));
  EXPECT_FALSE(bag->parseBagValuesFromData("<plist version=\"1.0\"><dict><key>BASE</key><string>x</string></dict></plist>"));
  settle(bag);
}

TEST(RWBagTest, TheCacheIsDueAfterNineTenthsOfTheInterval) {
  auto bag = RWBag::initWithBagURL(kDeadURL);
  bag->setAppVersion("2.1");
  const std::string path = bag->cacheFilePath();
  // In the program's own caches folder, even for a program without a bundle.
  const std::string caches = ApplicationRWCompatibility::applicationCacheDirectory();
  ASSERT_FALSE(caches.empty());
  EXPECT_EQ(path.rfind(caches + "/RWBag/", 0), 0u) << path;
  EXPECT_EQ(std::filesystem::path(path).filename(), "bag.plist");
  EXPECT_EQ(std::filesystem::path(path).parent_path().filename().string().size(), 32u);

  writeAged(path, kPublished, 5 * 3600);
  bag->loadBagFromCache();
  EXPECT_FALSE(bag->bagNeedsUpdating());
  EXPECT_EQ(integer(bag->valueForKey("b")), 3);
  EXPECT_EQ(bag->valueForKeyPath("c.d")->str(), "deep");
  EXPECT_FALSE(bag->valueForKeyPath("c.e"));
  EXPECT_EQ(bag->valueForKey("missing", plat::Value::string("default"))->str(), "default");
  ASSERT_TRUE(bag->lastFetchDate());
  EXPECT_NEAR(*bag->lastFetchDate(), plat::Clock::referenceNow() - 5 * 3600, 120);

  writeAged(path, kPublished, 5.5 * 3600);
  bag->loadBagFromCache();
  EXPECT_TRUE(bag->bagNeedsUpdating());

  // Written a day ahead of now (the clock was set back since): its age is
  // unknown, so it is due.
  writeAged(path, kPublished, -86400);
  bag->loadBagFromCache();
  EXPECT_TRUE(bag->bagNeedsUpdating());

  // A cache that does not parse is discarded; the values held stay.
  writeAged(path, "not a list", 60);
  bag->loadBagFromCache();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(integer(bag->valueForKey("a")), 1);
  settle(bag);
}

TEST(RWBagTest, AFetchedListIsCachedAndNotFetchedAgainWhileFresh) {
  plat::testing::StoreSimulator sim;
  sim.control(R"({"rwbag": {"BASE": {"a": 1, "b": 2}, "2.1": {"b": 3}}})");
  auto bag = RWBag::initWithBagURL(sim.url("/rwbag.plist"));
  ASSERT_TRUE(plat::testing::eventually([&] { return bag->values() != nullptr; }));
  EXPECT_EQ(integer(bag->valueForKey("a")), 1);
  EXPECT_FALSE(bag->bagNeedsUpdating());
  bag->valueForKey("b");
  bag->dispatchQueue()->sync([] {});
  const std::string log = sim.requests();
  EXPECT_EQ(log.find("/rwbag.plist"), log.rfind("/rwbag.plist")) << log;  // one request
  ASSERT_TRUE(std::filesystem::exists(bag->cacheFilePath()));

  // A later bag of the same address starts from the cache file.
  auto again = RWBag::initWithBagURL(sim.url("/rwbag.plist"));
  EXPECT_EQ(integer(again->values()->entry("a")), 1);
  EXPECT_FALSE(again->bagNeedsUpdating());
  settle(bag);
}

// A bag whose fetches failed until now. A fetch tried while the host's
// reachability is not yet known is skipped, so the first one is asked for
// until the server has seen it; then the fault is lifted.
std::shared_ptr<RWBag> bagAfterFailedFetch(plat::testing::StoreSimulator& sim) {
  sim.control(R"({"faults": [{"path": "/rwbag.plist", "status": 500, "count": 1000000}]})");
  auto bag = RWBag::initWithBagURL(sim.url("/rwbag.plist"));
  EXPECT_TRUE(plat::testing::eventually([&] {
    bag->dispatchUpdateBagIfNecessary();
    return sim.requests().find("/rwbag.plist") != std::string::npos;
  }));
  bag->dispatchQueue()->sync([] {});
  sim.control(R"({"reset": true})");
  return bag;
}

TEST(RWBagTest, AFailedFetchLeavesTheValuesAndTriesAgainLater) {
  plat::testing::StoreSimulator sim;
  auto bag = bagAfterFailedFetch(sim);
  EXPECT_FALSE(bag->values());
  EXPECT_TRUE(bag->bagNeedsUpdating());
  // Lookups try again (one made while the reachability of the host is not
  // yet known is skipped, so keep looking up).
  ASSERT_TRUE(plat::testing::eventually([&] { return bag->valueForKey("library-link") != nullptr; }));
  EXPECT_EQ(bag->valueForKey("library-link")->str(), sim.url("/library-link"));
  settle(bag);
}

TEST(RWBagTest, EnteringTheForegroundRefreshesADueBag) {
  plat::testing::StoreSimulator sim;
  auto bag = bagAfterFailedFetch(sim);
  ASSERT_FALSE(bag->values());
  // Each entry is one chance: one that meets an unknown reachability is skipped.
  ASSERT_TRUE(plat::testing::eventually([&] {
    plat::LocalNotificationCenter::shared().post(plat::app::Application::kWillEnterForegroundNotification);
    return bag->values() != nullptr;
  }));
  EXPECT_EQ(bag->valueForKey("library-link")->str(), sim.url("/library-link"));
  settle(bag);
}

// A fetched reply that is no bag is refused with a record naming where it
// came from; nothing of it is kept, in memory or in the cache.
TEST(RWBagTest, AFetchedReplyThatIsNoBagIsLoggedAndNotKept) {
  plat::testing::StoreSimulator sim;
  sim.control(R"({"faults": [{"path": "/rwbag.plist", "status": 200, "body": "<html>gateway</html>",
                  "count": 1000000}]})");
  RWLogger& logger = RWLogger::sharedLogger();
  const std::string saved = logger.auxPath();
  const std::string file =
      (std::filesystem::temp_directory_path() / ("rwbag-" + std::to_string(::getpid()) + ".log")).string();
  logger.setAuxPath(file);
  auto bag = RWBag::initWithBagURL(sim.url("/rwbag.plist"));
  // A fetch tried while the host's reachability is not yet known is skipped.
  const bool fetched = plat::testing::eventually([&] {
    bag->dispatchUpdateBagIfNecessary();
    return sim.requests().find("/rwbag.plist") != std::string::npos;
  });
  bag->dispatchQueue()->sync([] {});
  logger.setAuxPath(saved);
  std::ifstream in(file);
  const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  ASSERT_TRUE(fetched);
  EXPECT_FALSE(bag->values());
  EXPECT_FALSE(std::filesystem::exists(bag->cacheFilePath()));
  EXPECT_NE(out.find("The bag at URL " + sim.url("/rwbag.plist") + " is not a list"), std::string::npos) << out;
  EXPECT_EQ(out.find("gateway"), std::string::npos) << out;
  settle(bag);
}

}  // namespace

#include "podcasts/Source/Classes/Database/Feed/BWSubscriptionManager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/json/Json.h"
#include "platform/operations/OperationQueue.h"
#include "platform/store/StoreBagSource.h"
#include "platform/store/StoreRequest.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/AlertCenter.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Networking/BWImageDownloader.h"
#include "podcasts/Source/Classes/Store/BWStoreBag.h"
#include "podcasts/Source/Classes/Store/BWStoreReportingController.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"

namespace {

using bw_testing::join;

// tools/bw-feedhost on a free port of 127.0.0.1, for one test.
class FeedHost {
 public:
  FeedHost() {
    std::string line;
    pid_ = plat::testing::spawnReadingFirstLine(
        {plat::testing::python3(), plat::testing::sourceDir() + "/tools/bw-feedhost/bw-feedhost", "--port", "0"}, line);
    if (pid_ < 0) throw std::runtime_error("could not start bw-feedhost");
    base_ = "http://127.0.0.1:" + line.substr(line.rfind(':') + 1);
  }
  ~FeedHost() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::string url(const std::string& path) const { return base_ + path; }

 private:
  pid_t pid_ = -1;
  std::string base_;
};

class SubscriptionTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    LibraryContextTest::SetUp();
    sim.control(R"({"reset": true, "bag": {}})");
    auto body = plat::StoreRequest::fetchAndWait(sim.url("/bag.plist"));
    ASSERT_TRUE(body.ok());
    auto bag = plat::StoreBagSource::parseBag(body->data(), body->size());
    ASSERT_TRUE(bag.ok());
    BWStoreBag::sharedInstance().setBag(*bag);
    ASSERT_TRUE(plat::testing::runMainUntil([] { return BWReachability::sharedInstance().isReachable(); }));
  }
  // A subscription asks for its podcast's artwork before it is answered, and
  // the artwork is stored in the library after: waited for while the library
  // is still there. The download's record goes before that write, which
  // ends with the delivery on the session's delegate queue.
  void TearDown() override {
    auto& images = BWImageDownloader::sharedInstance();
    for (const auto& request : images.takeRequests())
      EXPECT_TRUE(plat::testing::runMainUntil([&] { return !images.infoForUrl(request.url); })) << request.url;
    for (const auto& session : {images.sessionForForegroundDownloads(), images.sessionForBackgroundDownloads()})
      if (session) {
        EXPECT_TRUE(plat::testing::runMainUntil([&] { return session->delegateQueue()->operationCount() == 0; }));
      }
  }
  // Subscribes and waits for the request's end: the podcast's uuid, or "" on failure.
  std::string subscribe(const std::string& url, std::optional<std::string> location, int64_t storeId) {
    std::atomic<bool> done{false};
    std::string uuid;
    BWAddPodcastParams params;
    params.setUrl(url);
    params.setUserInitiated(false);
    params.setLocation(std::move(location));
    params.setStoreCollectionId(storeId);
    params.setCompletion([&](const std::optional<std::string>& got) {
      uuid = got.value_or("");
      done = true;
    });
    BWSubscriptionManager::sharedInstance().subscribeToPodcastWithParams(std::move(params));
    EXPECT_TRUE(plat::testing::runMainUntil([&] { return done.load(); }));
    return uuid;
  }
  std::vector<plat::ValueRef> subscribeReports() {
    std::vector<plat::ValueRef> out;
    std::istringstream lines(sim.requests());
    for (std::string line; std::getline(lines, line);) {
      auto v = plat::json::parse(line);
      if (v.ok() && (*v)->entry("path")->str() == "/report/subscribe") out.push_back(*v);
    }
    return out;
  }
  static std::string query(const plat::ValueRef& report, const char* key) {
    plat::ValueRef v = report->entry("query")->entry(key);
    return v ? v->str() : "<absent>";
  }

  plat::testing::StoreSimulator sim;
  FeedHost host;
};

TEST_F(SubscriptionTest, AStoreRequestIsReportedOnceWithThePodcastAndAPersonsRequestIsNot) {
  const std::string own = host.url("/feeds/own.xml"), store = host.url("/feeds/store.xml");
  ASSERT_FALSE(subscribe(own, std::nullopt, 0).empty());
  ASSERT_FALSE(subscribe(store, std::string(BWStoreReportingController::kLocationScript), 5150).empty());
  ASSERT_TRUE(plat::testing::eventually([&] { return !subscribeReports().empty(); })) << sim.requests();
  auto reports = subscribeReports();
  ASSERT_EQ(reports.size(), 1u) << sim.requests();
  EXPECT_EQ(query(reports[0], "feedUrl"), store);
  EXPECT_EQ(query(reports[0], "podcastId"), "5150");
  EXPECT_EQ(query(reports[0], "podcastName"), "Sample podcast store");
  EXPECT_EQ(query(reports[0], "pageLocation"), "pssf");
}

// A second request for a feed already being fetched is answered by the same
// download, and so is the first.
TEST_F(SubscriptionTest, TwoRequestsForOneFeedAreBothAnswered) {
  const std::string url = host.url("/feeds/own.xml");
  std::atomic<int> answered{0};
  std::vector<std::string> uuids(2);
  for (int i = 0; i < 2; ++i) {
    BWAddPodcastParams params;
    params.setUrl(url);
    params.setUserInitiated(false);
    params.setCompletion([&, i](const std::optional<std::string>& got) {
      uuids[i] = got.value_or("");
      ++answered;
    });
    BWSubscriptionManager::sharedInstance().subscribeToPodcastWithParams(std::move(params));
  }
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return answered.load() == 2; }));
  EXPECT_FALSE(uuids[0].empty());
  EXPECT_EQ(uuids[0], uuids[1]);
}

// A request for a feed that another feed manager is fetching (a refresh of a
// podcast in the library) gets its own download once that one ends.
TEST_F(SubscriptionTest, ARequestWaitingForAnotherManagersDownloadIsAnswered) {
  const std::string url = host.url("/feeds/own.xml");
  BWBaseFeedManager::didStartUpdatingFeedUrl(url);
  std::atomic<bool> done{false};
  std::string uuid;
  BWAddPodcastParams params;
  params.setUrl(url);
  params.setUserInitiated(false);
  params.setCompletion([&](const std::optional<std::string>& got) {
    uuid = got.value_or("");
    done = true;
  });
  BWSubscriptionManager::sharedInstance().subscribeToPodcastWithParams(std::move(params));
  BWBaseFeedManager::didFinishUpdatingFeedUrl(url);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return done.load(); }));
  EXPECT_FALSE(uuid.empty());
}

// A podcast-scheme link is fetched, and kept, as the web URL it stands for.
TEST_F(SubscriptionTest, APodcastSchemeUrlSubscribesToItsWebFeed) {
  const std::string web = host.url("/feeds/own.xml");
  const std::string uuid = subscribe("pcast" + web.substr(web.find(':')), std::nullopt, 0);
  ASSERT_FALSE(uuid.empty());
  run([&] { EXPECT_EQ(BWPodcast::podcastForUuid(*ctx, uuid).feedURL(), web); });
}


// A podcast in the library, by its feed URL or by the new URL its feed
// announced, is subscribed again with the feed's episodes, keeping its own
// store id, and no second podcast is made.
TEST_F(SubscriptionTest, APodcastInTheLibraryIsSubscribedAgainByItsFeedOrItsNewUrl) {
  const std::string own = host.url("/feeds/own.xml"), old = host.url("/feeds/old.xml"), moved = host.url("/feeds/moved.xml");
  std::string byFeed, byNewUrl;
  run([&] {
    BWPodcast a = bw_testing::makePodcast(*ctx, own, "Own", false);
    a.setInt64("podcastPID", 77);
    BWPodcast b = bw_testing::makePodcast(*ctx, old, "Old", false);
    b.setUpdatedFeedURL(moved);
    byFeed = a.uuid();
    byNewUrl = b.uuid();
    save();
  });
  EXPECT_EQ(subscribe(own, std::string(BWStoreReportingController::kLocationScript), 5150), byFeed);
  EXPECT_EQ(subscribe(moved, std::nullopt, 0), byNewUrl);
  run([&] {
    EXPECT_EQ(BWPodcast::countOfPodcasts(*ctx), 2u);
    for (const auto& [uuid, title] : {std::pair{byFeed, "Sample podcast own"}, std::pair{byNewUrl, "Sample podcast moved"}}) {
      BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid);
      EXPECT_TRUE(p.subscribed()) << title;
      EXPECT_EQ(p.title(), title);
      EXPECT_EQ(ManagedObjectContextBWAdditions::countOfObjectsInEntity(
                    *ctx, BWEpisode::kEntityName, BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(uuid)),
                3u)
          << title;
    }
    EXPECT_EQ(BWPodcast::podcastForUuid(*ctx, byFeed).int64("podcastPID"), 77);
    EXPECT_EQ(BWPodcast::podcastForUuid(*ctx, byNewUrl).feedURL(), old);
  });
  ASSERT_TRUE(plat::testing::eventually([&] { return !subscribeReports().empty(); })) << sim.requests();
  auto reports = subscribeReports();
  ASSERT_EQ(reports.size(), 1u) << sim.requests();
  EXPECT_EQ(query(reports[0], "podcastId"), "77");
  EXPECT_EQ(query(reports[0], "feedUrl"), own);
}

// A request that cannot subscribe (an address of a scheme no feed is read from, a download that fails) is answered
// without a podcast and writes nothing; the person who asked is told, a request of the store or a script is not.
TEST_F(SubscriptionTest, AFailedRequestIsAnsweredWithoutAPodcastAndTellsOnlyAPerson) {
  struct Case {
    std::string url;
    bool userInitiated;
  };
  const Case cases[] = {
      {"ftp://127.0.0.1/feeds/a.xml", true},
      {"ftp://127.0.0.1/feeds/a.xml", false},
      {host.url("/missing/feed.xml"), true},
      {host.url("/missing/feed.xml"), false},
  };
  auto& alerts = plat::ui::AlertCenter::shared();
  auto failureAlerts = [&] {
    size_t n = 0;
    const plat::ValueRef listed = alerts.list();
    for (const plat::ValueRef& a : listed->elements())
      if (plat::ValueRef title = a->entry("title"); title && title->str() == "Unable to Subscribe") ++n;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + (c.userInitiated ? " by a person" : " by the store"));
    const size_t before = failureAlerts();
    std::atomic<bool> done{false};
    std::optional<std::string> answered = "unanswered";
    BWAddPodcastParams params;
    params.setUrl(c.url);
    params.setUserInitiated(c.userInitiated);
    params.setCompletion([&](const std::optional<std::string>& uuid) {
      answered = uuid;
      done = true;
    });
    BWSubscriptionManager::sharedInstance().subscribeToPodcastWithParams(std::move(params));
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return done.load(); }));
    // The alert is put on the main queue before the answer: a block queued after it runs after it.
    std::atomic<bool> drained{false};
    plat::SerialQueue::main()->async([&] { drained = true; });
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return drained.load(); }));
    EXPECT_EQ(answered, std::nullopt);
    EXPECT_EQ(failureAlerts(), before + (c.userInitiated ? 1 : 0));
    run([&] { EXPECT_EQ(BWPodcast::countOfPodcasts(*ctx), 0u); });
  }
}

// An answer that is no feed subscribes nothing; for a request no person made
// (no alert tells of it) the log still says what was refused and from where.
TEST_F(SubscriptionTest, AnAnswerThatIsNoFeedIsRefusedWithARecord) {
  RWLogger& logger = RWLogger::sharedLogger();
  const std::string saved = logger.auxPath();
  const std::string file =
      (std::filesystem::temp_directory_path() / ("subscribe-" + std::to_string(::getpid()) + ".log")).string();
  logger.setAuxPath(file);
  const std::string page = host.url("/page/front.html");
  const std::string uuid = subscribe(page, std::nullopt, 0);
  logger.setAuxPath(saved);
  std::ifstream in(file);
  const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  EXPECT_TRUE(uuid.empty());
  run([&] { EXPECT_EQ(BWPodcast::countOfPodcasts(*ctx), 0u); });
  EXPECT_NE(out.find("Refusing the subscription to " + page + ": its answer of "), std::string::npos) << out;
  EXPECT_EQ(out.find("<html"), std::string::npos) << out;
}

}  // namespace

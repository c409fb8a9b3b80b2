#include "podcasts/Source/Classes/Store/BWStoreReportingController.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/json/Json.h"
#include "platform/store/StoreBagSource.h"
#include "platform/store/StoreRequest.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/Eventually.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Networking/BWUserAgent.h"
#include "podcasts/Source/Classes/Store/BWStoreBag.h"

namespace {

using R = BWStoreReportingController;

class BWStoreReportingControllerTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    LibraryContextTest::SetUp();
    metrics = std::make_shared<RWMetricsController>("reporting");
    RWMetrics::setMetricsController(metrics);
    RWMetrics::enable();
    run([&] {
      BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1:1/feed.xml", "Morning & Evening");
      p.setInt64("podcastPID", 4242);
      podcastUuid = p.uuid();
      save();
    });
  }
  // The simulator's bag with the changes given ({"omit": [...]}).
  void useBag(const std::string& changes = "{}", const std::string& faults = "") {
    sim.control(R"({"reset": true, "bag": )" + changes + (faults.empty() ? "" : R"(, "faults": )" + faults) + "}");
    auto body = plat::StoreRequest::fetchAndWait(sim.url("/bag.plist"));
    ASSERT_TRUE(body.ok());
    auto bag = plat::StoreBagSource::parseBag(body->data(), body->size());
    ASSERT_TRUE(bag.ok());
    BWStoreBag::sharedInstance().setBag(*bag);
  }
  std::vector<plat::ValueRef> reports() {
    std::vector<plat::ValueRef> out;
    std::istringstream lines(sim.requests());
    for (std::string line; std::getline(lines, line);) {
      auto v = plat::json::parse(line);
      if (v.ok() && (*v)->entry("path")->str().rfind("/report/", 0) == 0) out.push_back(*v);
    }
    return out;
  }
  size_t metricsEvents() {
    std::ifstream in(metrics->path());
    size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.find("\"reporting_event\"") != std::string::npos;
    return n;
  }
  plat::ValueRef episode(const std::string& uti) {
    auto e = plat::Value::dictionary();
    e->setEntry("guid", plat::Value::string("guid-1"));
    e->setEntry("enclosureURL", plat::Value::string("http://127.0.0.1:1/1.mp3?x=1&y=2"));
    e->setEntry("uti", plat::Value::string(uti));
    e->setEntry("podcastUuid", plat::Value::string(podcastUuid));
    return e;
  }
  std::string query(const plat::ValueRef& report, const char* key) {
    plat::ValueRef v = report->entry("query")->entry(key);
    return v ? v->str() : "<absent>";
  }

  plat::testing::StoreSimulator sim;
  std::shared_ptr<RWMetricsController> metrics;
  std::string podcastUuid;
};

TEST_F(BWStoreReportingControllerTest, StreamsAndSubscriptionsCarryTheirQueryAndUserAgent) {
  useBag();
  auto& r = R::sharedInstance();
  r.reportWithType(R::kStream, episode("public.audio"), R::kLocationEpisodeStreamed, 3);
  r.reportWithType(R::kStream, episode("public.movie"), R::kLocationEpisodeStreamed, 0);
  auto podcast = R::_dictionaryForPodcastUuid(podcastUuid);
  r.reportWithType(R::kSubscribe, podcast, R::kLocationPodcastSettings, 0);
  r.reportPlaybackFromStore("podcastId=4242&episodeName=A%26B&v=3&pageLocation=ntc", 6);
  ASSERT_TRUE(plat::testing::eventually([&] { return reports().size() == 4; })) << sim.requests();
  auto got = reports();
  std::sort(got.begin(), got.end(), [](auto& a, auto& b) {
    double x = 0, y = 0;
    a->entry("time")->numberAs(x);
    b->entry("time")->numberAs(y);
    return x < y;
  });
  // Each sent on its own: find them by content.
  plat::ValueRef audio, video, subscribe, store;
  for (auto& g : got) {
    if (g->entry("path")->str() == "/report/subscribe") subscribe = g;
    else if (query(g, "pageLocation") == "ntc") store = g;
    else if (query(g, "episodeKind") == "episode") audio = g;
    else video = g;
  }
  ASSERT_TRUE(audio && video && subscribe && store);
  EXPECT_EQ(audio->entry("path")->str(), "/report/stream");
  EXPECT_EQ(query(audio, "play_source"), "user");
  EXPECT_EQ(query(audio, "v"), "3");
  EXPECT_EQ(query(audio, "pageLocation"), "epst");
  EXPECT_EQ(query(audio, "podcastType"), "1");
  EXPECT_EQ(query(audio, "podcastName"), "Morning & Evening");  // escaped on the wire, one value
  EXPECT_EQ(query(audio, "feedUrl"), "http://127.0.0.1:1/feed.xml");
  EXPECT_EQ(query(audio, "podcastId"), "4242");
  EXPECT_EQ(query(audio, "episodeGuid"), "guid-1");
  EXPECT_EQ(query(audio, "episodeUrl"), "http://127.0.0.1:1/1.mp3?x=1&y=2");
  EXPECT_EQ(query(audio, "x"), "<absent>");
  EXPECT_EQ(query(video, "episodeKind"), "movie");
  EXPECT_EQ(query(video, "play_source"), "<absent>");
  EXPECT_EQ(query(subscribe, "pageLocation"), "psst");
  EXPECT_EQ(query(subscribe, "episodeGuid"), "<absent>");
  EXPECT_EQ(query(store, "play_source"), "store");
  EXPECT_EQ(query(store, "episodeName"), "A&B");
  for (auto& g : got) EXPECT_EQ(g->entry("userAgent")->str(), BWUserAgent::userAgent());
  EXPECT_EQ(metricsEvents(), 4u);
}

TEST_F(BWStoreReportingControllerTest, NothingIsSentWithoutAFeedAURLOrTheTVSwitch) {
  useBag(R"({"omit": ["podcast-pqm-stream-url"]})");
  auto& r = R::sharedInstance();
  auto noFeed = plat::Value::dictionary();
  noFeed->setEntry("title", plat::Value::string("No feed"));
  r.reportWithType(R::kSubscribe, noFeed, R::kLocationPodcastSettings, 0);
  EXPECT_EQ(metricsEvents(), 0u);  // nothing recorded either
  r.reportWithType(R::kStream, episode("public.audio"), R::kLocationEpisodeStreamed, 3);
  r.reportPlaybackFromStore("v=3", 0);
  r.reportWithType(99, episode("public.audio"), R::kLocationEpisodeStreamed, 0);
  EXPECT_EQ(metricsEvents(), 0u);

  // Without the TV switch: the event is recorded, nothing is sent.
  useBag(R"({"omit": ["podcast-pqm-reporting-on-qtv-enabled"]})");
  r.reportWithType(R::kSubscribe, R::_dictionaryForPodcastUuid(podcastUuid), R::kLocationPodcastSettings, 0);
  EXPECT_EQ(metricsEvents(), 1u);
  // A report that is sent afterwards shows the earlier ones were not.
  useBag();
  r.reportWithType(R::kSubscribe, R::_dictionaryForPodcastUuid(podcastUuid), R::kLocationPodcastSettings, 0);
  ASSERT_TRUE(plat::testing::eventually([&] { return reports().size() == 1; }));
  EXPECT_EQ(reports()[0]->entry("path")->str(), "/report/subscribe");
}

TEST(BWStoreReportingTextsTest, PlayReasonsAndPageTypes) {
  const char* texts[] = {"none", "restoration", "relaypass", "user", "dashlink", "magical_moments", "store",
                         "media_remote", "voxa", "quick_actions"};
  for (uint64_t i = 0; i < 10; ++i) EXPECT_EQ(R::reportingStringForPlayReason(i), texts[i]);
  EXPECT_EQ(R::reportingStringForPlayReason(10), std::nullopt);
  EXPECT_EQ(R::pageTypeForReportType(3), "material_delete");
  EXPECT_EQ(R::pageTypeForReportType(5), std::nullopt);
}

TEST_F(BWStoreReportingControllerTest, AFailedReportIsLoggedWithoutTheFeedsCredentials) {
  useBag("{}", R"([{"path": "/report/", "status": 500}])");
  auto podcast = plat::Value::dictionary();
  podcast->setEntry("title", plat::Value::string("Members only"));
  podcast->setEntry("feedURL", plat::Value::string("https://listener:hunter2@127.0.0.1:1/private.xml?auth=S3CRET"));
  // The log is read from its file, which only grows: capturing standard
  // output again and again would lose what is written between two captures.
  RWLogger& logger = RWLogger::sharedLogger();
  const std::string saved = logger.auxPath();
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("reporting-" + std::to_string(::getpid()) + ".log")).string();
  logger.setAuxPath(file);
  R::sharedInstance().reportWithType(R::kSubscribe, podcast, R::kLocationPodcastSettings, 0);
  std::string out;
  const bool logged = plat::testing::eventually([&] {
    std::ifstream in(file);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out.find("A store report to ") != std::string::npos;  // each line is one write
  });
  logger.setAuxPath(saved);
  std::filesystem::remove(file);
  ASSERT_TRUE(logged) << sim.requests();
  EXPECT_NE(out.find("failed: "), std::string::npos) << out;
  EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
  EXPECT_EQ(out.find("S3CRET"), std::string::npos) << out;
}

TEST_F(BWStoreReportingControllerTest, TheMetricsEventKeepsNoCredentialsOfTheFeedOrTheMedia) {
  useBag();
  auto podcast = plat::Value::dictionary();
  podcast->setEntry("title", plat::Value::string("Members only"));
  podcast->setEntry("feedURL", plat::Value::string("https://listener:hunter2@127.0.0.1:1/private.xml?auth=S3CRET"));
  auto episode = plat::Value::dictionary();
  episode->setEntry("guid", plat::Value::string("guid-1"));
  episode->setEntry("enclosureURL", plat::Value::string("https://listener:pa55word@127.0.0.1:1/1.mp3?key=T0KEN"));
  episode->setEntry("podcast", podcast);
  auto& r = R::sharedInstance();
  r.reportWithType(R::kSubscribe, podcast, R::kLocationPodcastSettings, 0);
  r.reportWithType(R::kDownload, episode, R::kLocationPodcastSettings, 0);
  ASSERT_EQ(metricsEvents(), 2u);
  std::ifstream in(metrics->path());
  const std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* secret : {"hunter2", "S3CRET", "pa55word", "T0KEN"})
    EXPECT_EQ(recorded.find(secret), std::string::npos) << secret << " in " << recorded;
  // The feed is still named, without its secrets.
  EXPECT_NE(recorded.find("127.0.0.1:1/private.xml"), std::string::npos) << recorded;
  // The store itself is told the feed as it is.
  ASSERT_TRUE(plat::testing::eventually([&] { return reports().size() == 2; })) << sim.requests();
  for (auto& g : reports())
    EXPECT_EQ(query(g, "feedUrl"), "https://listener:hunter2@127.0.0.1:1/private.xml?auth=S3CRET");
}

// The store's own parameters come escaped: the event records their values
// as the other reports', decoded, so a feed's credentials are found and left out.
TEST_F(BWStoreReportingControllerTest, TheStoresParametersAreRecordedDecodedWithoutCredentials) {
  useBag();
  R::sharedInstance().reportPlaybackFromStore(
      "feedUrl=https%3A%2F%2Flistener%3Ahunter2%40127.0.0.1%3A1%2Fprivate.xml%3Fauth%3DS3CRET&episodeName=A%26B", 6);
  ASSERT_EQ(metricsEvents(), 1u);
  std::ifstream in(metrics->path());
  const std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* secret : {"hunter2", "S3CRET"})
    EXPECT_EQ(recorded.find(secret), std::string::npos) << secret << " in " << recorded;
  EXPECT_NE(recorded.find("https://127.0.0.1:1/private.xml"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("\"A&B\""), std::string::npos) << recorded;
  // The store is sent its parameters as they came.
  ASSERT_TRUE(plat::testing::eventually([&] { return reports().size() == 1; })) << sim.requests();
  EXPECT_EQ(query(reports()[0], "feedUrl"), "https://listener:hunter2@127.0.0.1:1/private.xml?auth=S3CRET");
}

}  // namespace

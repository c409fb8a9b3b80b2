#include "podcasts/Source/Classes/Store/BWLibraryLinkService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "platform/store/testing/StoreSimulator.h"
#include "platform/syslog/Syslog.h"
#include "platform/testing/Eventually.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Store/BWStoreBag.h"
#include "podcasts/Source/Classes/Store/BWStoreInfoUpdater.h"

namespace {

TEST(BWLibraryLinkServiceTest, ThePageUrlIsReadFromThePropertyListInsideThePage) {
  const std::string list =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>action</key>\n<dict>\n"
      "<key>url</key>\n<string>https://store.example/podcast/id123456789</string>\n</dict>\n</dict>\n</plist>";
  // dropped: the page is no answer of the library link (a list without the
  // URL is one: the store does not know the feed).
  struct Case {
    std::string body;
    std::optional<std::string> url;
    bool dropped;
  } cases[] = {
      {"<html>\n<body>\n<script>\n" + list + "\n</script>\n</body>\n</html>\n",
       "https://store.example/podcast/id123456789", false},
      {list, "https://store.example/podcast/id123456789", false},
      {"<html>no list</html>", std::nullopt, true},
      {"</plist> before <plist version=\"1.0\">", std::nullopt, true},
      {"<plist version=\"1.0\"><dict><key>action</key><dict/></dict></plist>", std::nullopt, false},
      {"<plist version=\"1.0\"><dict><key>action</key><string>x</string></dict></plist>", std::nullopt, false},
      {"<plist version=\"1.0\"><array/></plist>", std::nullopt, true},
      {"<plist version=\"1.0\"><dict><key>action", std::nullopt, true},
      {std::string(BWLibraryLinkService::kMaxPageBytes, ' ') + list, std::nullopt, true},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_EQ(BWLibraryLinkService::storePageURLFromResponse(c.body, &problem), c.url) << c.body.substr(0, 200);
    EXPECT_EQ(!problem.empty(), c.dropped) << c.body.substr(0, 200) << ": " << problem;
  }
}

class BWLibraryLinkFlowTest : public bw_testing::LibraryContextTest {
 protected:
  // The simulator's library link in the bag, and a podcast of the old feed.
  std::string linkPodcast(const std::string& linkPath) {
    auto bag = plat::Value::dictionary();
    bag->setEntry("library-link", plat::Value::string(sim.url(linkPath)));
    BWStoreBag::sharedInstance().setBag(bag);
    std::string uuid;
    run([&] {
      uuid = bw_testing::makePodcast(*ctx, "http://127.0.0.1:1/old.xml", "Morning Notes").uuid();
      save();
    });
    return uuid;
  }

  plat::testing::StoreSimulator sim;
};

TEST_F(BWLibraryLinkFlowTest, TheStoreIdAndPageReachThePodcastTryingTheNewFeedUrlFirst) {
  sim.control(R"({"catalog": [{"feedUrl": "http://127.0.0.1:1/old.xml", "collectionId": 123456789,
                               "collectionName": "Morning Notes"}]})");
  const std::string uuid = linkPodcast("/library-link?cc=us");
  BWStoreInfoUpdater::takeRequests();

  BWLibraryLinkService::updateZenoIdForPodcast(uuid, {"http://127.0.0.1:1/new.xml?a=1&b=2", "http://127.0.0.1:1/old.xml"});
  ASSERT_TRUE(plat::testing::eventually([&] {
    auto requests = BWStoreInfoUpdater::takeRequests();
    return std::find(requests.begin(), requests.end(), uuid) != requests.end();
  }));
  run([&] {
    BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid);
    ctx->refreshObject(p.object(), false);
    EXPECT_EQ(p.storeCollectionId(), 123456789);
    EXPECT_EQ(p.bestAvailableStoreCleanURL(), sim.url("/podcast/id123456789"));
  });
  // Both feeds asked, the new one first, each whole in "podcastUrl".
  const std::string log = sim.requests();
  const size_t first = log.find(R"("podcastUrl": "http://127.0.0.1:1/new.xml?a=1&b=2")");
  const size_t second = log.find(R"("podcastUrl": "http://127.0.0.1:1/old.xml")");
  ASSERT_NE(first, std::string::npos) << log;
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_LT(first, second);
  EXPECT_NE(log.find(R"("cc": "us")"), std::string::npos) << log;
}

TEST_F(BWLibraryLinkFlowTest, AnIdBeyond64BitsIsNoStoreIdAndTheNextFeedIsTried) {
  sim.control(R"({"catalog": [{"feedUrl": "http://127.0.0.1:1/new.xml", "collectionId": 99999999999999999999,
                               "collectionName": "Morning Notes"}]})");
  const std::string uuid = linkPodcast("/library-link");
  BWLibraryLinkService::updateZenoIdForPodcast(uuid, {"http://127.0.0.1:1/new.xml", "http://127.0.0.1:1/old.xml"});
  auto storeId = [&] {
    int64_t id = 0;
    run([&] {
      BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid);
      ctx->refreshObject(p.object(), false);
      id = p.storeCollectionId();
    });
    return id;
  };
  // The old feed is asked only once the new one's answer has been handled.
  auto oldAsked = [&] {
    return sim.requests().find(R"("podcastUrl": "http://127.0.0.1:1/old.xml")") != std::string::npos;
  };
  ASSERT_TRUE(plat::testing::eventually([&] { return oldAsked() || storeId() != 0; })) << sim.requests();
  EXPECT_TRUE(oldAsked()) << sim.requests();
  EXPECT_EQ(storeId(), 0);
}

TEST_F(BWLibraryLinkFlowTest, ADroppedAnswerIsRecordedWithoutTheFeedsSecrets) {
  auto bag = plat::Value::dictionary();
  bag->setEntry("library-link", plat::Value::string(sim.url("/library-link")));
  BWStoreBag::sharedInstance().setBag(bag);
  std::string uuid;
  run([&] {
    uuid = bw_testing::makePodcast(*ctx, "https://listener:hunter2@127.0.0.1:1/private.xml?auth=S3CRET", "Members").uuid();
    save();
  });
  std::mutex mutex;
  std::string records;
  plat::syslog::setObserverForTesting([&](int, std::string_view text) {
    std::lock_guard<std::mutex> g(mutex);
    records.append(text).push_back('\n');
  });
  const std::string page = "<html><body>We are busy</body></html>";
  struct Case {
    std::string fault;
    std::string record;
  } cases[] = {
      {R"({"status": 500})", "A store request to " + sim.url("/library-link?podcastUrl=") +
                                 " failed: UNAVAILABLE (HTTP status 500)"},
      {R"({"status": 200, "body": ")" + page + "\"}",
       "The library link's answer of " + std::to_string(page.size()) + " bytes was dropped: it holds no property list"},
  };
  for (const Case& c : cases) {
    sim.control(R"({"faults": [{"path": "/library-link", )" + c.fault.substr(1) + "]}");
    BWLibraryLinkService::updateZenoIdForPodcast(uuid, {"https://listener:hunter2@127.0.0.1:1/private.xml?auth=S3CRET"});
    EXPECT_TRUE(plat::testing::eventually([&] {
      std::lock_guard<std::mutex> g(mutex);
      return records.find(c.record) != std::string::npos;
    })) << c.fault << "\n" << records;
  }
  plat::syslog::setObserverForTesting(nullptr);
  EXPECT_EQ(records.find("hunter2"), std::string::npos) << records;
  EXPECT_EQ(records.find("S3CRET"), std::string::npos) << records;
}

}  // namespace

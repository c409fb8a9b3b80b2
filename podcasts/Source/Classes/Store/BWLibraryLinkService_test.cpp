#include "podcasts/Source/Classes/Store/BWLibraryLinkService.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/Eventually.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Store/BWStoreBag.h"
#include "podcasts/Source/Classes/Store/BWStoreInfoUpdater.h"

namespace {

TEST(BWLibraryLinkServiceTest, ThePageUrlIsReadFromThePropertyListInsideThePage) {
  const std::string list =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>action</key>\n<dict>\n"
      "<key>url</key>\n<string>https://store.example/podcast/id123456789</string>\n</dict>\n</dict>\n</plist>";
  struct Case {
    std::string body;
    std::optional<std::string> url;
  } cases[] = {
      {"<html>\n<body>\n<script>\n" + list + "\n</script>\n</body>\n</html>\n",
       "https://store.example/podcast/id123456789"},
      {list, "https://store.example/podcast/id123456789"},
      {"<html>no list</html>", std::nullopt},
      {"</plist> before <plist version=\"1.0\">", std::nullopt},
      {"<plist version=\"1.0\"><dict><key>action</key><dict/></dict></plist>", std::nullopt},
      {"<plist version=\"1.0\"><dict><key>action</key><string>x</string></dict></plist>", std::nullopt},
      {"<plist version=\"1.0\"><array/></plist>", std::nullopt},
      {"<plist version=\"1.0\"><dict><key>action", std::nullopt},
      {std::string(BWLibraryLinkService::kMaxPageBytes, ' ') + list, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BWLibraryLinkService::storePageURLFromResponse(c.body), c.url) << c.body.substr(0, 200);
}

class BWLibraryLinkFlowTest : public bw_testing::LibraryContextTest {};

TEST_F(BWLibraryLinkFlowTest, TheStoreIdAndPageReachThePodcastTryingTheNewFeedUrlFirst) {
  plat::testing::StoreSimulator sim;
  sim.control(R"({"catalog": [{"feedUrl": "http://127.0.0.1:1/old.xml", "collectionId": 123456789,
                               "collectionName": "Morning Notes"}]})");
  auto bag = plat::Value::dictionary();
  bag->setEntry("library-link", plat::Value::string(sim.url("/library-link?cc=us")));
  BWStoreBag::sharedInstance().setBag(bag);
  std::string uuid;
  run([&] {
    uuid = bw_testing::makePodcast(*ctx, "http://127.0.0.1:1/old.xml", "Morning Notes").uuid();
    save();
  });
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

}  // namespace

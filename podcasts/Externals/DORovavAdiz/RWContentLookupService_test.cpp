#include "podcasts/Externals/DORovavAdiz/RWContentLookupService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/plist/Plist.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/Eventually.h"

namespace {

constexpr int64_t kEpisode = 1000000000101;

plat::ValueRef bagFor(const plat::testing::StoreSimulator& sim) {
  auto bag = plat::Value::dictionary();
  bag->setEntry("podcast-lookup-url", plat::Value::string(sim.url("/lookup")));
  return bag;
}

plat::ValueRef lookUp(std::vector<int64_t> ids, const std::string& profile) {
  auto service = RWContentLookupService::initWithIds(std::move(ids));
  service->setProfile(profile);
  std::mutex mutex;
  plat::ValueRef results;
  std::atomic<int> calls{0};
  service->request([&](plat::ValueRef r) {
    std::lock_guard<std::mutex> g(mutex);
    results = r;
    ++calls;
  });
  EXPECT_TRUE(plat::testing::eventually([&] { return calls.load() == 1; }));
  std::lock_guard<std::mutex> g(mutex);
  return results;
}

TEST(RWContentLookupServiceTest, AnswersTheFoundIdsInTheProfileAsked) {
  plat::testing::StoreSimulator sim;
  sim.control(R"({"catalog": [{"feedUrl": "http://127.0.0.1:1/feed.xml", "collectionId": 4242,
                               "collectionName": "Morning Notes",
                               "episodes": [{"id": 1000000000101, "name": "First", "url": "http://127.0.0.1:1/1.mp3"}]}]})");
  RWBaseStoreService::setStoreBag(bagFor(sim));
  plat::ValueRef r = lookUp({4242, kEpisode, 9}, "product");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 2u);
  ASSERT_TRUE(r->entry("4242"));
  EXPECT_EQ(r->entry("4242")->entry("collectionName")->str(), "Morning Notes");
  EXPECT_EQ(r->entry(std::to_string(kEpisode))->entry("name")->str(), "First");
  r = lookUp({kEpisode}, "podcast-product");
  ASSERT_TRUE(r->entry(std::to_string(kEpisode)));
  EXPECT_TRUE(r->entry(std::to_string(kEpisode))->entry("offers"));
  const std::string log = sim.requests();
  EXPECT_NE(log.find("\"p\": \"product\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"p\": \"podcast-product\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"id\": \"4242,1000000000101,9\""), std::string::npos) << log;

  // A failed request, or no address, finds nothing.
  sim.control(R"({"faults": [{"path": "/lookup", "status": 500}]})");
  EXPECT_EQ(lookUp({4242}, "product")->size(), 0u);
  RWBaseStoreService::setStoreBag(nullptr);
  EXPECT_EQ(lookUp({4242}, "product")->size(), 0u);
}

TEST(RWContentLookupServiceTest, TheAnswerReaderKeepsOnlyRequestedDictionaries) {
  const std::string body = R"({"results": {"1": {"name": "a"}, "2": "text", "3": {"name": "c"}, "x": {}}})";
  plat::ValueRef r = RWContentLookupService::resultsFromResponse(body, {1, 2, 4});
  EXPECT_EQ(r->size(), 1u);
  EXPECT_TRUE(r->entry("1"));
  for (const char* bad : {"", "[]", "{\"results\": []}", "{\"results\": {\"1\": ", "\xff\xfe"})
    EXPECT_EQ(RWContentLookupService::resultsFromResponse(bad, {1})->size(), 0u) << bad;
}

}  // namespace

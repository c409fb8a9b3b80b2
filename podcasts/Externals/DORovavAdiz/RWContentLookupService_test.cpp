/*
 * Runs lookups against a simulated store and checks the answers, the requests it logged and the
 * warnings written. A test points the bag at its simulator, loads a catalogue or faults through
 * control, and then asks through lookUp, which turns the asynchronous request into a plain call.
 * The bag is shared by the whole process, so the tests that set it also clear it. The last test
 * feeds bodies straight to the answer reader and needs no store.
 */
#include "podcasts/Externals/DORovavAdiz/RWContentLookupService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/plist/Plist.h"
#include "platform/syslog/Syslog.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/Eventually.h"

namespace {

// Larger than 32 bits can hold, so an id narrowed on its way would not be found.
constexpr int64_t kEpisode = 1000000000101;

// The key is spelled out instead of taken from kLookupURLKey, so a change to that constant shows
// up as a failure.
plat::ValueRef bagFor(const plat::testing::StoreSimulator& sim) {
  auto bag = plat::Value::dictionary();
  bag->setEntry("podcast-lookup-url", plat::Value::string(sim.url("/lookup")));
  return bag;
}

// The handler may run on a queue thread or, without an address, inside request itself. The mutex
// is therefore not held during the call, and the count is raised only after the result is stored.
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
  // Id 9 is not in the catalogue, so three ids asked give two entries.
  plat::ValueRef r = lookUp({4242, kEpisode, 9}, "product");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 2u);
  ASSERT_TRUE(r->entry("4242"));
  EXPECT_EQ(r->entry("4242")->entry("collectionName")->str(), "Morning Notes");
  EXPECT_EQ(r->entry(std::to_string(kEpisode))->entry("name")->str(), "First");
  // The profile shows in the answer too: offers are expected in this one.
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

// An address holds so many ids only: a longer list is asked in slices and
// answered once, with what every slice found.
TEST(RWContentLookupServiceTest, ALongListIsAskedInSlicesAndAnsweredOnce) {
  plat::testing::StoreSimulator sim;
  // 2 * 200 + 50 = 450 ids, which makes slices of 200, 200 and 50.
  const size_t count = 2 * RWContentLookupService::kMaxIds + 50;
  std::vector<int64_t> ids;
  std::string catalog = R"({"catalog": [{"feedUrl": "http://127.0.0.1:1/long.xml", "collectionId": 5151,
      "collectionName": "Long Run", "episodes": [)";
  for (size_t i = 0; i < count; ++i) {
    // The indexes kept are 49, 99 and so on up to 449, nine in all: four in each full slice and
    // one in the short one. A lost slice would therefore change the size of the merged answer.
    ids.push_back(kEpisode + 1000 + static_cast<int64_t>(i));
    // Every 50th id is in the catalogue, the last among them.
    if (i % 50 != 49) continue;
    // The list still ends in its opening bracket before the first episode, so a comma goes in only
    // after an earlier one.
    if (catalog.back() == '}') catalog += ',';
    catalog.append(R"({"id": )").append(std::to_string(ids.back()));
    catalog.append(R"(, "name": "Part )").append(std::to_string(i)).append(R"(", "url": "http://127.0.0.1:1/a.mp3"})");
  }
  sim.control(catalog + "]}]}");
  RWBaseStoreService::setStoreBag(bagFor(sim));
  plat::ValueRef r = lookUp(ids, "product");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), count / 50);
  ASSERT_TRUE(r->entry(std::to_string(ids.back())));
  EXPECT_EQ(r->entry(std::to_string(ids.back()))->entry("name")->str(), "Part " + std::to_string(count - 1));
  const std::string log = sim.requests();
  size_t asked = 0;
  for (size_t at = log.find("/lookup"); at != std::string::npos; at = log.find("/lookup", at + 1)) ++asked;
  EXPECT_EQ(asked, 3u) << log;
  // Left in place, the bag would point later tests at a simulator that is gone.
  RWBaseStoreService::setStoreBag(nullptr);
}

TEST(RWContentLookupServiceTest, ADroppedAnswerIsRecordedOnce) {
  plat::testing::StoreSimulator sim;
  RWBaseStoreService::setStoreBag(bagFor(sim));
  std::mutex mutex;
  std::vector<std::string> records;
  // Records can come from the queue's threads, hence the mutex. The observer refers to local
  // variables and so is removed before the test ends.
  plat::syslog::setObserverForTesting([&](int, std::string_view text) {
    std::lock_guard<std::mutex> g(mutex);
    records.emplace_back(text);
  });
  // The id and profile are blank here because the record must name the address without the values
  // of its query.
  const std::string request = "A store request to " + sim.url("/lookup?id=&p=") + " failed: ";
  // A record is matched by its beginning, so the dropped connection needs no particular status
  // name after the colon.
  struct Case {
    std::string fault;
    std::string record;
  } cases[] = {
      {R"({"status": 500})", request + "UNAVAILABLE (HTTP status 500)"},
      {R"({"drop": true})", request},
      {R"({"status": 200, "body": "<html>busy</html>"})",
       "A store lookup answer of 17 bytes was dropped: it is not JSON"},
      {R"({"status": 200, "body": "{\"results\": []}"})",
       "A store lookup answer of 15 bytes was dropped: it has no \"results\" object"},
  };
  for (const Case& c : cases) {
    // The fault's opening brace is cut off so that its fields join the path in one object, as in
    // {"path": "/lookup", "status": 500}.
    sim.control(R"({"faults": [{"path": "/lookup", )" + c.fault.substr(1) + "]}");
    {
      std::lock_guard<std::mutex> g(mutex);
      records.clear();
    }
    EXPECT_EQ(lookUp({4242}, "product")->size(), 0u) << c.fault;
    std::lock_guard<std::mutex> g(mutex);
    size_t matching = 0;
    // Counts the records that begin with the expected text; other records do not matter. The
    // warning is written before the handler is called, so it is not still to come when lookUp
    // returns.
    for (const std::string& r : records) matching += r.rfind(c.record, 0) == 0;
    EXPECT_EQ(matching, 1u) << c.fault << "\n" << (records.empty() ? "" : records.front());
  }
  plat::syslog::setObserverForTesting(nullptr);
  RWBaseStoreService::setStoreBag(nullptr);
}

TEST(RWContentLookupServiceTest, TheAnswerReaderKeepsOnlyRequestedDictionaries) {
  const std::string body = R"({"results": {"1": {"name": "a"}, "2": "text", "3": {"name": "c"}, "x": {}}})";
  // Only 1 remains: 2 is a text, 3 and x were not requested, and 4 is not in the answer.
  plat::ValueRef r = RWContentLookupService::resultsFromResponse(body, {1, 2, 4});
  EXPECT_EQ(r->size(), 1u);
  EXPECT_TRUE(r->entry("1"));
  // No problem argument is passed, so the reader also has to cope without a place to put the
  // reason.
  for (const char* bad : {"", "[]", "{\"results\": []}", "{\"results\": {\"1\": ", "\xff\xfe"})
    EXPECT_EQ(RWContentLookupService::resultsFromResponse(bad, {1})->size(), 0u) << bad;
}

}  // namespace

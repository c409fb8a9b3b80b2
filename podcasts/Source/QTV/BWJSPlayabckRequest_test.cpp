/*
 * Checks how script dictionaries become play requests, using a simulated store for the items. The
 * first test feeds one key at a time and compares the scalar fields, so a value that spills into
 * another field shows up. The second sends real lookups from the simulator and compares the
 * resulting addresses and the restricted mark, first with explicit content disallowed and then
 * with it allowed. Both are tables of cases, with a scoped trace naming the row that failed.
 */
#include "podcasts/Source/QTV/BWJSPlayabckRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/testing/StoreSimulator.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataBase64.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/QTV/BWJSTestSupport.h"

namespace {

using plat::Value;
using plat::ValueRef;
using R = BWJSPlayabckRequest;
using Bytes = std::vector<uint8_t>;

// Builds on the library fixture because making player items reads the library; the base set-up
// therefore runs before anything else here.
class BWJSPlayabckRequestTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    LibraryContextTest::SetUp();
    // Two podcasts cover the outcomes the item test needs: "Plain" has an http, an https and a
    // file address, and "Rated" carries a content rank that is refused while explicit content is
    // disallowed. The addresses serve only as text to compare.
    sim.control(R"({"catalog": [
      {"feedUrl": "http://127.0.0.1:1/plain.xml", "collectionId": 700, "collectionName": "Plain",
       "episodes": [{"id": 1000000000701, "name": "One", "url": "http://127.0.0.1:1/1.mp3"},
                    {"id": 1000000000702, "name": "Two", "url": "https://127.0.0.1:1/2.mp3"},
                    {"id": 1000000000703, "name": "Local", "url": "file:///etc/passwd"}]},
      {"feedUrl": "http://127.0.0.1:1/rated.xml", "collectionId": 800, "collectionName": "Rated", "contentRank": 2,
       "episodes": [{"id": 1000000000801, "name": "Rated", "url": "http://127.0.0.1:1/r.mp3"}]}]})");
    // Set before each test, so the allowance made at the end of the item test does not carry over
    // into another one.
    bw_testing::allowExplicitContent(false);
  }
  // Fetches the lookup dictionary for one catalog id, in the shape a script would pass on. A
  // missing entry is reported here with its id, rather than later as an unexplained gap in the
  // items.
  ValueRef lookup(int64_t id) {
    ValueRef v = bw_testing::storeLookup(sim, id);
    EXPECT_TRUE(v) << id;
    return v;
  }
  // Reduces the items to their addresses, so one comparison covers which items were kept and in
  // what order.
  std::vector<std::string> urls(const R& r) {
    std::vector<std::string> out;
    for (const auto& item : r.items()) out.push_back(std::dynamic_pointer_cast<BWPlayerItem>(item)->url());
    return out;
  }
  plat::testing::StoreSimulator sim;
};

// Every key of the request dictionary, each case on its own defaults.
TEST_F(BWJSPlayabckRequestTest, KeysFillTheirFieldsAndOtherKindsLeaveTheDefaults) {
  const Bytes hello{'h', 'e', 'l', 'l', 'o'};
  const std::optional<std::string> noName;
  const std::optional<Bytes> noData;
  // The fields the key leaves: feature name, data, shuffle mode, start index, Up Next action.
  const struct Case {
    const char* name;
    const char* key;
    ValueRef value;
    std::optional<std::string> featureName;
    std::optional<Bytes> recommendationData;
    // Written as plain numbers instead of the enumerators, so the table also pins the numeric
    // values: renumbering ShuffleMode or UpNextAction would fail here.
    uint64_t shuffleMode, startIndex, upNextAction;
  } cases[] = {
      {"feature name", "featureName", Value::string("charts"), "charts", noData, 0, 0, 0},
      {"feature name not text", "featureName", Value::int64(3), noName, noData, 0, 0, 0},
      {"data", "recommendationData", Value::data(hello), noName, hello, 0, 0, 0},
      {"base64 text", "recommendationData", Value::string(DataBase64::base64Encoding(hello)), noName, hello, 0, 0, 0},
      {"empty text", "recommendationData", Value::string(""), noName, noData, 0, 0, 0},
      {"text that is no base64", "recommendationData", Value::string("not*base64!"), noName, noData, 0, 0, 0},
      {"a number", "recommendationData", Value::int64(5), noName, noData, 0, 0, 0},
      {"shuffle true", "shuffle", Value::boolean(true), noName, noData, 2, 0, 0},
      {"shuffle false", "shuffle", Value::boolean(false), noName, noData, 1, 0, 0},
      {"shuffle 1", "shuffle", Value::int64(1), noName, noData, 2, 0, 0},
      {"shuffle 0", "shuffle", Value::int64(0), noName, noData, 1, 0, 0},
      {"shuffle 0.5", "shuffle", Value::float64(0.5), noName, noData, 2, 0, 0},
      {"shuffle \"YES\"", "shuffle", Value::string("YES"), noName, noData, 2, 0, 0},
      {"shuffle \"true\"", "shuffle", Value::string("true"), noName, noData, 2, 0, 0},
      {"shuffle \" 007\"", "shuffle", Value::string(" 007"), noName, noData, 2, 0, 0},
      {"shuffle \"no\"", "shuffle", Value::string("no"), noName, noData, 1, 0, 0},
      {"shuffle \"000\"", "shuffle", Value::string("000"), noName, noData, 1, 0, 0},
      {"shuffle a list", "shuffle", Value::array({}), noName, noData, 0, 0, 0},
      {"index 3", "selectedTrackIndex", Value::int64(3), noName, noData, 0, 3, 0},
      {"index 2.9", "selectedTrackIndex", Value::float64(2.9), noName, noData, 0, 2, 0},
      {"index \"12\"", "selectedTrackIndex", Value::string("12"), noName, noData, 0, 12, 0},
      {"index \" 4th\"", "selectedTrackIndex", Value::string(" 4th"), noName, noData, 0, 4, 0},
      {"index \"x\"", "selectedTrackIndex", Value::string("x"), noName, noData, 0, 0, 0},
      {"index -2", "selectedTrackIndex", Value::int64(-2), noName, noData, 0, 0, 0},
      {"index true", "selectedTrackIndex", Value::boolean(true), noName, noData, 0, 0, 0},
      {"queue now", "upNextAction", Value::string("queueNow"), noName, noData, 0, 0, 1},
      {"queue next", "upNextAction", Value::string("queueNext"), noName, noData, 0, 0, 2},
      {"queue after", "upNextAction", Value::string("queueAfter"), noName, noData, 0, 0, 3},
      {"queue other", "upNextAction", Value::string("QueueNow"), noName, noData, 0, 0, 0},
      {"queue number", "upNextAction", Value::int64(1), noName, noData, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the tested key is present, so the other expectations in the row prove that missing keys
    // keep their defaults. The row "index true" expects 0 because a boolean is not accepted as an
    // index, even though the same value would switch shuffle on.
    auto r = R::initWithJSDictionary(Value::dictionary({{c.key, c.value}}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->featureName(), c.featureName);
    EXPECT_EQ(r->recommendationData(), c.recommendationData);
    EXPECT_EQ(r->shuffleMode(), c.shuffleMode);
    EXPECT_EQ(r->startIndex(), c.startIndex);
    EXPECT_EQ(r->upNextAction(), c.upNextAction);
    // No row supplies "items", so the list stays empty and nothing can mark the request
    // restricted.
    EXPECT_TRUE(r->items().empty());
    EXPECT_FALSE(r->firstItemIsRestricted());
  }
  // An array and a null give no request at all, unlike an unusable value under a key, which still
  // gives one with defaults.
  EXPECT_FALSE(R::initWithJSDictionary(Value::array({})));
  EXPECT_FALSE(R::initWithJSDictionary(nullptr));
}

// Store lookups become player items in their order; a restricted first item
// marks the request, a restricted later one is only left out, and so are
// elements that are no dictionaries and media not on the web.
TEST_F(BWJSPlayabckRequestTest, ItemsAreStoreLookupsAndOnlyARestrictedFirstMarksTheRequest) {
  // Looked up once and shared by all rows, so the rows differ only in the order and choice of
  // elements.
  const ValueRef one = lookup(1000000000701), two = lookup(1000000000702), local = lookup(1000000000703),
                 rated = lookup(1000000000801);
  const struct Case {
    const char* name;
    std::vector<ValueRef> items;
    // Expected true only where the rated lookup stands at index 0. In "a file address" the first
    // element is dropped as well, but for its address and not its rating, so the mark stays false.
    bool restricted;
    std::vector<std::string> urls;
  } cases[] = {
      {"two playable", {one, two}, false, {"http://127.0.0.1:1/1.mp3", "https://127.0.0.1:1/2.mp3"}},
      {"restricted first", {rated, one, two}, true, {"http://127.0.0.1:1/1.mp3", "https://127.0.0.1:1/2.mp3"}},
      {"restricted later", {two, rated, one}, false, {"https://127.0.0.1:1/2.mp3", "http://127.0.0.1:1/1.mp3"}},
      {"not dictionaries", {Value::string("x"), one, Value::int64(4)}, false, {"http://127.0.0.1:1/1.mp3"}},
      {"a file address", {local, one}, false, {"http://127.0.0.1:1/1.mp3"}},
      {"none", {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = R::initWithJSDictionary(Value::dictionary({{"items", Value::array(c.items)}}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->firstItemIsRestricted(), c.restricted);
    // Checks order as well as content: "restricted later" sends two, rated, one and must give
    // 2.mp3 and then 1.mp3, closing the gap without reordering.
    EXPECT_EQ(urls(*r), c.urls);
  }
  // The first element that is no dictionary does not count as the first item.
  auto behind = R::initWithJSDictionary(
      Value::dictionary({{"items", Value::array({Value::string("x"), rated, one})}}));
  // The text takes index 0 and is skipped, which puts the rated lookup at index 1, where a refusal
  // no longer marks the request.
  EXPECT_FALSE(behind->firstItemIsRestricted());

  // Allowed, the rated item is played like any other.
  bw_testing::allowExplicitContent(true);
  // Uses the same lookup value that was refused above, which shows that the restriction is applied
  // when the request is built and not when the lookup is made.
  auto allowed = R::initWithJSDictionary(Value::dictionary({{"items", Value::array({rated, one})}}));
  EXPECT_FALSE(allowed->firstItemIsRestricted());
  EXPECT_EQ(urls(*allowed), (std::vector<std::string>{"http://127.0.0.1:1/r.mp3", "http://127.0.0.1:1/1.mp3"}));
  // Index 1 is the plain episode, as the rated one now holds index 0. Beyond the address, this
  // checks that the title and the store id survive the conversion; the catalog's 1000000000701 is
  // expected as 701.
  auto item = std::dynamic_pointer_cast<BWPlayerItem>(allowed->items()[1]);
  EXPECT_EQ(item->title(), std::optional<std::string>("One"));
  EXPECT_EQ(item->episodeStoreId(), 701);
}

}  // namespace

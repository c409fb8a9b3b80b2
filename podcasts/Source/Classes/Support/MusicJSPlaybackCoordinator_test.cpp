/*
 * Checks the coordinator from id parsing up to a real script call, with a simulated store
 * answering the lookups and a local media server supplying the audio. The fixture makes its own
 * controller the shared one, so what the coordinator starts can be read back from the fixture's
 * engine and controller. Outcomes arrive asynchronously, so the tests run the main queue until the
 * expected number of callbacks or reports is in, and only then look at the values.
 */
#include "podcasts/Source/Classes/Support/MusicJSPlaybackCoordinator.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/testing/MediaServer.h"
#include "platform/store/testing/StoreSimulator.h"
#include "podcasts/Externals/DORovavAdiz/RWBaseStoreService.h"
#include "podcasts/Source/Classes/Database/FRC/BWPlayerResultsTestSupport.h"
#include "podcasts/Source/QTV/BWJSTestSupport.h"

namespace {

using plat::Value;
using plat::ValueRef;
using C = MusicJSPlaybackCoordinator;

// Records what a callback was told. The lock is needed because the callback may come on another
// queue while the test polls count. The callback holds a bare pointer to this object, so a test
// must wait for its call before the object goes out of scope.
struct Heard {
  std::mutex mutex;
  std::vector<int64_t> values;
  size_t calls = 0;
  C::Callback callback() {
    return [this](const C::Arguments& a) {
      std::lock_guard lock(mutex);
      ++calls;
      // An argument list of the wrong length or kind is recorded as -1, which matches neither 0
      // nor 1 and so fails the comparison.
      int64_t v = -1;
      if (a.size() == 1 && a[0]->is(plat::Kind::Number)) a[0]->numberAs(v);
      values.push_back(v);
    };
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

TEST(MusicJSPlaybackCoordinatorIds, IntegralNumbersAndDecimalTextAreStoreIds) {
  // 703.0 is integral and kept, while 1.5 is not; "7x" and the empty text do not survive the round
  // trip through a number; a boolean and a dictionary are neither number nor text.
  auto ids = Value::array({Value::int64(701), Value::string("702"), Value::float64(703), Value::float64(1.5),
                           Value::string("7x"), Value::string(""), Value::boolean(true), Value::dictionary()});
  EXPECT_EQ(C::storeIds(ids), (std::vector<int64_t>{701, 702, 703}));
  EXPECT_TRUE(C::storeIds(Value::string("701")).empty());
  EXPECT_TRUE(C::storeIds(nullptr).empty());
}

class MusicJSPlaybackCoordinatorTest : public bw_testing::PlayerResultsTest {
 protected:
  void SetUp() override {
    PlayerResultsTest::SetUp();
    // The base class has made the controller by now. Sharing it keeps the coordinator from
    // installing an engine of its own.
    BWPlayerController::setSharedInstace(controller);
    media = std::make_unique<plat::media::testing::MediaServer>(plat::media::testing::mediaFixtures());
    // Both episodes use the same media file; the "?second" query only makes their URLs differ, so
    // currentUrl can tell which one is playing.
    sim.control(R"({"catalog": [{"feedUrl": "http://127.0.0.1:1/feed.xml", "collectionId": 4242, "collectionName": "Notes",
      "episodes": [{"id": 1000000000101, "name": "First", "url": ")" + media->url("short.mp3") + R"("},
                   {"id": 1000000000102, "name": "Second", "url": ")" + media->url("short.mp3?second") + R"("}]}]})");
    RWBaseStoreService::setStoreBag(Value::dictionary({{"podcast-lookup-url", Value::string(sim.url("/lookup"))}}));
  }
  // A streamed item is taken off the platform player once paused, and its
  // transfers end: the media core is never torn down in the middle of a load.
  void TearDown() override {
    // The order matters: pause first, wait for the player and then the transfers to settle, and
    // only then drop the shared state and let the base class tear down.
    controller->pause();
    EXPECT_TRUE(plat::testing::runMainUntil(
        [&] {
          // An item the pause overtook before it reached the platform player
          // is never handed to it: it keeps its loading state, with no transfer.
          return !engine->currentItem() || engine->loadState() == RWAVPlayer::kNoItem ||
                 (!engine->isPlaybackRequested() && !engine->isPlaybackActive());
        }));
    EXPECT_TRUE(plat::testing::runMainUntil([&] { return media->openTransfers() == 0; }));
    RWBaseStoreService::setStoreBag(nullptr);
    BWPlayerController::setSharedInstace(nullptr);
    PlayerResultsTest::TearDown();
  }
  // Empty when there is no current item or it is not a BWPlayerItem.
  std::string currentUrl() {
    auto item = std::dynamic_pointer_cast<BWPlayerItem>(engine->currentItem());
    return item ? item->url() : "";
  }
  plat::testing::StoreSimulator sim;
  std::unique_ptr<plat::media::testing::MediaServer> media;
  C coordinator{nullptr};  // no heap: the test calls beginPlayback itself
};

// Ids play as a store queue from the first with the store reason; a station
// dictionary beside them is not looked at.
TEST_F(MusicJSPlaybackCoordinatorTest, StoreIdsPlayWithTheStoreReasonAndTheCallbackHearsOne) {
  Heard heard;
  // The ids run against the catalog's order, one as a number and one as text. The second episode
  // must therefore play first, which shows that the request's order decides.
  coordinator.beginPlayback(Value::dictionary({{"ids", Value::array({Value::int64(102), Value::string("101")})},
                                               {"stationDictionary", Value::dictionary({{"x", Value::int64(1)}})}}),
                            heard.callback());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return heard.count() == 1; }));
  EXPECT_EQ(heard.values, std::vector<int64_t>{1});
  EXPECT_EQ(controller->compositeManifest()->playReason(), kBWPlayReasonStore);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return currentUrl() == media->url("short.mp3?second"); }));
  EXPECT_TRUE(controller->isPlaying());
  // The short id 102 must reach the store in its long form.
  EXPECT_NE(sim.requests().find("1000000000102"), std::string::npos);
}

TEST_F(MusicJSPlaybackCoordinatorTest, StationsNothingAndRefusedIdsCallBackZero) {
  // The cases end in 0 by different routes: a station dictionary is turned down, 77 goes through
  // the lookup and leaves an empty queue for the player to refuse, "x" leaves no ids to look up,
  // and the others have nothing to play.
  const struct {
    const char* name;
    ValueRef options;
  } cases[] = {
      {"a station dictionary", Value::dictionary({{"ids", Value::array({})}, {"stationDictionary", Value::dictionary()}})},
      {"a station that is no dictionary", Value::dictionary({{"ids", Value::array({})},
                                                             {"stationDictionary", Value::string("s")}})},
      {"ids that are no list", Value::dictionary({{"ids", Value::int64(101)}})},
      {"no ids", Value::dictionary()},
      {"no options", nullptr},
      {"ids the store does not know", Value::dictionary({{"ids", Value::array({Value::int64(77)})}})},
      {"ids that are no ids", Value::dictionary({{"ids", Value::array({Value::string("x")})}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Heard heard;
    coordinator.beginPlayback(c.options, heard.callback());
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return heard.count() == 1; }));
    EXPECT_EQ(heard.values, std::vector<int64_t>{0});
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(currentUrl(), "");
  }
  // No callback: nothing to tell, nothing breaks.
  coordinator.beginPlayback(Value::dictionary(), nullptr);
}

TEST_F(MusicJSPlaybackCoordinatorTest, ScriptsBeginPlaybackAndHearOneOrZero) {
  // The second request is made inside the first one's callback, which fixes the order of the
  // reports: the type, then 0 for the station, then 1 for the ids.
  bw_testing::ScriptHost host;
  ASSERT_TRUE(host.install("PlaybackCoordinator", std::make_shared<C>(host.context)).ok());
  auto status = host.run(
      "test.report(typeof PlaybackCoordinator.beginPlayback);"
      "PlaybackCoordinator.beginPlayback({stationDictionary: {}}, function (r) {"
      "  test.report(r);"
      "  PlaybackCoordinator.beginPlayback({ids: [101]}, function (r) { test.report(r); });"
      "});");
  ASSERT_TRUE(status.ok()) << status.toString();
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return host.reports->values().size() == 3; }));
  auto reports = host.reports->values();
  EXPECT_EQ(reports[0]->str(), "function");
  int64_t station = -1, ids = -1;
  reports[1]->numberAs(station);
  reports[2]->numberAs(ids);
  EXPECT_EQ(station, 0);
  EXPECT_EQ(ids, 1);
  EXPECT_EQ(controller->compositeManifest()->playReason(), kBWPlayReasonStore);
  EXPECT_EQ(currentUrl(), media->url("short.mp3"));
}

}  // namespace

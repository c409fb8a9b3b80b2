/*
 * Plays store items through the native entry point and through a script heap, then checks the
 * queue, the current item, the alerts and what the callback heard. Items come from a store
 * simulator whose catalog points at a local media server, so lookups and streams are real
 * transfers. play posts its work to the main queue, so each test runs that queue until a callback
 * or a player state shows the result.
 */
#include "podcasts/Source/QTV/BWJSVendoraStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/testing/MediaServer.h"
#include "platform/ui/AlertCenter.h"
#include "podcasts/Source/Classes/Database/FRC/BWPlayerResultsTestSupport.h"
#include "podcasts/Source/QTV/BWJSTestSupport.h"

namespace {

using plat::Value;
using plat::ValueRef;

// What a callback heard: each call's arguments.
struct Heard {
  // Guards calls, which the callback appends to and count reads.
  std::mutex mutex;
  std::vector<BWJSVendoraStore::Arguments> calls;
  // The callback refers to this object, which therefore has to outlive every call made to it.
  BWJSVendoraStore::Callback callback() {
    return [this](const BWJSVendoraStore::Arguments& a) {
      std::lock_guard lock(mutex);
      calls.push_back(a);
    };
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
};

// Joins the player fixture with a store of two plain episodes and one rated one, and builds
// requests from that store's own lookup results.
class BWJSVendoraStoreTest : public bw_testing::PlayerResultsTest {
 protected:
  void SetUp() override {
    PlayerResultsTest::SetUp();
    // Installed before anything plays: playerController then finds this controller instead of
    // making another, and the tests can inspect the one that was used.
    BWPlayerController::setSharedInstace(controller);
    media = std::make_unique<plat::media::testing::MediaServer>(plat::media::testing::mediaFixtures());
    // The three episodes share one media file; the query strings only make their URLs differ, so
    // currentUrl can tell which one is loaded.
    sim.control(R"({"catalog": [
      {"feedUrl": "http://127.0.0.1:1/plain.xml", "collectionId": 700, "collectionName": "Plain",
       "episodes": [{"id": 1000000000701, "name": "One", "url": ")" + media->url("short.mp3") + R"("},
                    {"id": 1000000000702, "name": "Two", "url": ")" + media->url("short.mp3?two") + R"("}]},
      {"feedUrl": "http://127.0.0.1:1/rated.xml", "collectionId": 800, "collectionName": "Rated", "contentRank": 3,
       "episodes": [{"id": 1000000000801, "name": "Rated", "url": ")" + media->url("short.mp3?rated") + R"("}]}]})");
    // With explicit content off, the episode of contentRank 3 counts as restricted, which the
    // alert test depends on.
    bw_testing::allowExplicitContent(false);
  }
  // A streamed item is taken off the platform player once paused, and its
  // transfers end: the media core is never torn down in the middle of a load.
  void TearDown() override {
    // The order matters: pause first, wait for the player to let go of its item, then for the
    // server's transfers to end, and only then drop the shared controller and the base fixture.
    controller->pause();
    EXPECT_TRUE(plat::testing::runMainUntil(
        [&] {
          // An item the pause overtook before it reached the platform player
          // is never handed to it: it keeps its loading state, with no transfer.
          return !engine->currentItem() || engine->loadState() == RWAVPlayer::kNoItem ||
                 (!engine->isPlaybackRequested() && !engine->isPlaybackActive());
        }));
    EXPECT_TRUE(plat::testing::runMainUntil([&] { return media->openTransfers() == 0; }));
    BWPlayerController::setSharedInstace(nullptr);
    PlayerResultsTest::TearDown();
  }
  // Items are listed in the order of the ids. Without an index the key is left out altogether,
  // which is not the same as passing null.
  ValueRef request(std::vector<int64_t> ids, ValueRef index = nullptr) {
    std::vector<ValueRef> items;
    for (int64_t id : ids) items.push_back(bw_testing::storeLookup(sim, id));
    auto r = Value::dictionary({{"items", Value::array(items)}});
    if (index) r->setEntry("selectedTrackIndex", index);
    return r;
  }
  // Empty when nothing is loaded or the item is not a BWPlayerItem, so a comparison with a real
  // URL fails instead of crashing.
  std::string currentUrl() {
    auto item = std::dynamic_pointer_cast<BWPlayerItem>(engine->currentItem());
    return item ? item->url() : "";
  }
  plat::testing::StoreSimulator sim;
  std::unique_ptr<plat::media::testing::MediaServer> media;
};

TEST_F(BWJSVendoraStoreTest, StoreItemsPlayAsAStoreQueueAndTheCallbackHearsTrue) {
  Heard heard;
  // The index is text and counts from zero: "1" starts at episode 702, whose URL ends in "?two".
  BWJSVendoraStore::play(request({1000000000701, 1000000000702}, Value::string("1")), heard.callback());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return heard.count() == 1; }));
  ASSERT_EQ(heard.calls[0].size(), 1u);
  ASSERT_TRUE(heard.calls[0][0]->is(plat::Kind::Boolean));
  EXPECT_TRUE(heard.calls[0][0]->boolValue());
  EXPECT_EQ(controller->compositeManifest()->playReason(), kBWPlayReasonStore);
  EXPECT_EQ(currentUrl(), media->url("short.mp3?two"));
  EXPECT_TRUE(controller->isPlaying());
  auto queue = controller->userManifest();
  ASSERT_TRUE(queue);
  EXPECT_EQ(queue->count(), 2u);
  // The item before the starting point stays in the queue, so starting at index 1 does not cut the
  // list.
  EXPECT_EQ(std::dynamic_pointer_cast<BWPlayerItem>(queue->objectAtIndex(0))->url(), media->url("short.mp3"));

  // Without a callback it plays all the same.
  controller->pause();
  BWJSVendoraStore::play(request({1000000000701}), nullptr);
  // With no callback to count, the player itself is watched. The URL is part of the condition
  // because the item of the first play may still be loaded.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return currentUrl() == media->url("short.mp3") && controller->isPlaying(); }));
  EXPECT_EQ(controller->compositeManifest()->playReason(), kBWPlayReasonStore);
}

TEST_F(BWJSVendoraStoreTest, ARestrictedFirstItemShowsTheAlertPlaysNothingAndCallsBackWithoutArguments) {
  auto& alerts = plat::ui::AlertCenter::shared();
  // Compared as a difference, since alerts from earlier tests may still be pending.
  const size_t before = alerts.pendingCount();
  Heard heard;
  // The second item is playable, so an empty player afterwards shows that the restricted one was
  // not simply skipped.
  BWJSVendoraStore::play(request({1000000000801, 1000000000701}), heard.callback());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return heard.count() == 1; }));
  EXPECT_TRUE(heard.calls[0].empty());
  ASSERT_EQ(alerts.pendingCount(), before + 1);
  EXPECT_EQ(alerts.list()->elements().back()->entry("title")->str(), "Restricted");
  EXPECT_FALSE(engine->currentItem());
  EXPECT_FALSE(controller->userManifest());

  // Nothing to play, or no request at all: no arguments, no alert.
  const ValueRef nothing[] = {request({}), Value::dictionary({{"items", Value::string("x")}}), Value::string("x"), nullptr};
  for (const ValueRef& r : nothing) {
    // A new listener for each case, so an earlier call cannot satisfy the wait.
    Heard none;
    BWJSVendoraStore::play(r, none.callback());
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return none.count() == 1; }));
    EXPECT_TRUE(none.calls[0].empty());
  }
  EXPECT_EQ(alerts.pendingCount(), before + 1);
  EXPECT_FALSE(engine->currentItem());
}

// Through a heap: the script's callback hears one boolean when playback
// started, and nothing at all (arguments.length 0) for a restricted first item.
TEST_F(BWJSVendoraStoreTest, ScriptsPlayThroughVdmsAndHearTheirCallback) {
  bw_testing::ScriptHost host;
  ASSERT_TRUE(host.install("vdms", std::make_shared<BWJSVendoraStore>(host.context)).ok());
  // Set as globals of the heap, so the script passes the same lookup results as the native tests
  // do.
  ASSERT_TRUE(host.setValue("playable", request({1000000000701, 1000000000702})).ok());
  ASSERT_TRUE(host.setValue("restricted", request({1000000000801, 1000000000701})).ok());
  // The second play is started from inside the first callback, which fixes the order of the
  // reports: the function type, the restricted result, the started one.
  auto status = host.run(
      "test.report(typeof vdms.playMedia);"
      "vdms.playMedia(restricted, function () {"
      "  test.report({n: arguments.length});"
      "  vdms.playMedia(playable, function (ok) { test.report({n: arguments.length, ok: ok}); });"
      "});");
  ASSERT_TRUE(status.ok()) << status.toString();
  // The script has returned by now, but its callbacks depend on work posted to the main queue,
  // which has to run here.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return host.reports->values().size() == 3; }));
  auto reports = host.reports->values();
  EXPECT_EQ(reports[0]->str(), "function");
  // Starts at -1, which matches neither expected count, so a value that was never filled in cannot
  // pass as 0.
  int64_t n = -1;
  reports[1]->entry("n")->numberAs(n);
  EXPECT_EQ(n, 0);
  reports[2]->entry("n")->numberAs(n);
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(reports[2]->entry("ok")->boolValue());
  EXPECT_EQ(controller->compositeManifest()->playReason(), kBWPlayReasonStore);
  // No index was given, so the first item plays.
  EXPECT_EQ(currentUrl(), media->url("short.mp3"));
  // No callback: it plays all the same.
  controller->pause();
  ASSERT_TRUE(host.run("vdms.playMedia(playable);").ok());
  // The pause above makes this a real wait: only the new request can bring playback back.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return controller->isPlaying(); }));
}

}  // namespace

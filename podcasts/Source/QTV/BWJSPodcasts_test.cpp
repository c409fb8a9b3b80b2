/*
 * Checks how script values become store ids, and what subscribe does with known, unknown and
 * refused podcasts. Library rows are made on the fixture's context, and the outcome is read back
 * from the library or from the subscription manager's pending parameters. Loopback peers stand in
 * for feed hosts, so a test can tell whether a feed was requested. New subscriptions are posted to
 * the main queue, so those tests have to run it before they look.
 */
#include "podcasts/Source/QTV/BWJSPodcasts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "platform/testing/RunMainUntil.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/Feed/BWSubscriptionManager.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "podcasts/Source/QTV/BWJSTestSupport.h"

namespace {

using plat::Value;
using plat::ValueRef;
// The distance between the two forms of a store id used below: K + 4242 is expected to be stored
// as 4242.
constexpr int64_t K = 1000000000000;

// The rejected texts each break the round trip in another way: trailing letters, a leading zero,
// space or plus sign, no digits, or a value beyond 64 bits. A boolean is not taken for the number
// 1.
TEST(BWJSPodcastsIdentifier, NumbersAndTextThatReadsBackIdenticallyAreIdentifiers) {
  const struct {
    ValueRef value;
    std::optional<int64_t> id;
  } cases[] = {
      {Value::int64(K + 555), K + 555},
      {Value::float64(555), 555},
      {Value::string("555"), 555},
      {Value::string("-7"), -7},
      {Value::string("555abc"), std::nullopt},
      {Value::string("0555"), std::nullopt},
      {Value::string(" 555"), std::nullopt},
      {Value::string("+555"), std::nullopt},
      {Value::string(""), std::nullopt},
      {Value::string("99999999999999999999"), std::nullopt},
      {Value::boolean(true), std::nullopt},
      {Value::array({Value::int64(5)}), std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BWJSPodcasts::storeIdentifier(c.value), c.id) << (c.value ? c.value->str() : "null");
}

// A library context for each test, plus a way to read a podcast's subscribed state back from it.
class BWJSPodcastsTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    LibraryContextTest::SetUp();
    // Reachability is awaited first, so that no test starts while the network still counts as
    // unreachable.
    ASSERT_TRUE(plat::testing::runMainUntil([] { return BWReachability::sharedInstance().isReachable(); }));
  }
  // The podcast is looked up afresh by uuid inside run, so the answer reflects what subscribe
  // changed and not an object the test kept.
  bool subscribed(const std::string& uuid) {
    bool on = false;
    run([&] { on = BWPodcast::podcastForUuid(*ctx, uuid).subscribed(); });
    return on;
  }
};

// Known by its feed URL or by its store id, an unsubscribed podcast is
// subscribed again, and its feed is not fetched.
TEST_F(BWJSPodcastsTest, AKnownPodcastIsReenabledWithoutAskingItsFeed) {
  rw_testing::LoopbackPeer feed([](rw_testing::LoopbackPeer&, int) {});
  std::string byFeed, byId;
  run([&] {
    byFeed = bw_testing::makePodcast(*ctx, feed.url("/known.xml"), "By feed", false).uuid();
    // This feed address differs from the one passed later, so only the store id can match this
    // podcast.
    BWPodcast other = bw_testing::makePodcast(*ctx, "http://127.0.0.1:1/moved.xml", "By id", false);
    other.setInt64("storeCollectionId", 555);
    byId = other.uuid();
    save();
  });
  EXPECT_EQ(BWJSPodcasts::subscribe(Value::dictionary({{"feedUrl", Value::string(feed.url("/known.xml"))}})),
            BWJSPodcasts::Outcome::kReenabled);
  EXPECT_TRUE(subscribed(byFeed));
  // The first call named only the feed of the other podcast, so this one must be untouched.
  EXPECT_FALSE(subscribed(byId));
  // The id comes as text in its long form, K + 555, while the podcast holds 555: the lookup has to
  // match across both forms. The feed URL is one the library does not know.
  EXPECT_EQ(BWJSPodcasts::subscribe(Value::dictionary(
                {{"id", Value::string(std::to_string(K + 555))}, {"feedUrl", Value::string(feed.url("/new.xml"))}})),
            BWJSPodcasts::Outcome::kReenabled);
  EXPECT_TRUE(subscribed(byId));
  // Nothing reached the feed's host.
  feed.join();
  EXPECT_EQ(feed.request, "");
  // No pending parameters for the new URL: the match by id ended the call before a subscription
  // was posted.
  EXPECT_FALSE(BWSubscriptionManager::sharedInstance().subscribeParamsForFeedUrl(feed.url("/new.xml")));
}

// Unknown, the feed is subscribed to as the store's "pssf" location with
// the id's plain form; an id with letters after its digits is no id.
TEST_F(BWJSPodcastsTest, AnUnknownPodcastIsSubscribedToWithThePlainStoreId) {
  // The long and the short form both give 4242. "4242x" fails the round trip and a null id is left
  // out of the request, so both end as 0.
  const struct {
    ValueRef id;
    int64_t collection;
  } cases[] = {{Value::int64(K + 4242), 4242}, {Value::string("4242"), 4242}, {Value::string("4242x"), 0}, {nullptr, 0}};
  for (const auto& c : cases) {
    // Declared before the peer whose handler refers to it, so it is destroyed after the peer.
    std::atomic<bool> release{false};
    rw_testing::LoopbackPeer feed([&](rw_testing::LoopbackPeer&, int fd) {
      // Held until the request was seen: a refusal ends it.
      release.wait(false);
      rw_testing::LoopbackPeer::send(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    const std::string url = feed.url("/unknown.xml");
    auto request = Value::dictionary({{"feedUrl", Value::string(url)}});
    if (c.id) request->setEntry("id", c.id);
    EXPECT_EQ(BWJSPodcasts::subscribe(request), BWJSPodcasts::Outcome::kSubscribing);
    auto& manager = BWSubscriptionManager::sharedInstance();
    // The outcome above only says that the work was posted; the parameters appear once the main
    // queue has run it. They stay readable because the peer holds back its answer.
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return manager.subscribeParamsForFeedUrl(url).has_value(); }));
    auto params = manager.subscribeParamsForFeedUrl(url);
    EXPECT_EQ(params->location(), std::optional<std::string>("pssf"));
    EXPECT_EQ(params->storeCollectionId(), c.collection);
    EXPECT_EQ(params->url(), url);
    // The store comes before the notify: a waiter woken while the flag is still false would go
    // back to waiting.
    release = true;
    release.notify_all();
    // The 404 ends the attempt, and its parameters are gone before the next case starts.
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return !manager.subscribeParamsForFeedUrl(url); }));
    feed.join();
    EXPECT_NE(feed.request.find("GET /unknown.xml"), std::string::npos);
  }
}

// A script's call waits on the heap's queue for the library: once it
// returns, the podcast is subscribed again.
TEST_F(BWJSPodcastsTest, ScriptsSubscribeThroughPodcasts) {
  std::string uuid;
  run([&] {
    // Stored under 9090 with another feed than the script names, so 1000000009090 has to be
    // matched as the id.
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1:1/script.xml", "Script", false);
    p.setInt64("storeCollectionId", 9090);
    uuid = p.uuid();
    save();
  });
  bw_testing::ScriptHost host;
  ASSERT_TRUE(host.install("podcasts", std::make_shared<BWJSPodcasts>(host.context)).ok());
  // The second report shows that a script sees undefined even when a podcast was re-enabled.
  auto status = host.run(
      "test.report(typeof podcasts.subscribe);"
      "test.report(typeof podcasts.subscribe({id: 1000000009090, feedUrl: 'http://127.0.0.1:1/elsewhere.xml'}));");
  ASSERT_TRUE(status.ok()) << status.toString();
  auto reports = host.reports->values();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0]->str(), "function");
  EXPECT_EQ(reports[1]->str(), "undefined");
  // Checked without running the main queue in between: re-enabling is complete when the script's
  // call returns.
  EXPECT_TRUE(subscribed(uuid));
}

TEST_F(BWJSPodcastsTest, OnlyWebFeedsAreSubscribedToAndNothingElseIsDone) {
  // Each entry stops at a different point: file and ftp fail the http(s) check, a numeric feed and
  // a lone unknown id leave an empty URL, and the bare string is not a dictionary.
  const ValueRef refused[] = {
      Value::dictionary({{"feedUrl", Value::string("file:///etc/passwd")}}),
      Value::dictionary({{"feedUrl", Value::string("ftp://127.0.0.1/feed.xml")}}),
      Value::dictionary({{"feedUrl", Value::int64(5)}}),
      Value::dictionary({{"id", Value::string("77")}}),
      Value::string("http://127.0.0.1/feed.xml"),
  };
  for (const ValueRef& r : refused) EXPECT_EQ(BWJSPodcasts::subscribe(r), BWJSPodcasts::Outcome::kNothing);
  EXPECT_FALSE(BWSubscriptionManager::sharedInstance().subscribeParamsForFeedUrl("file:///etc/passwd"));
}

}  // namespace

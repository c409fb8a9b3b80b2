#include "podcasts/Source/Classes/Database/BWSubscriptionSyncProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/DORovavAdiz/RWMetricsController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreNode.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"

namespace {

using plat::Value;
using plat::ValueRef;
using Bytes = QZKeyValueStoreTransactionProcessing::Bytes;
const char* kKey = BWSyncController::kSubscriptionsKey;

class SubscriptionSyncTest : public bw_testing::LibraryContextTest {
 protected:
  // A merge deletes hidden podcasts in the background: done before the library goes.
  void TearDown() override { BWLibrary::waitForBackgroundWorkForTesting(); }
  static BWSyncController& sync() { return BWSyncController::sharedInstance(); }
  static Bytes encode(const ValueRef& array) {
    RWKeyValueStoreNode node;
    node.setObjectValue(array);
    return node.value;
  }
  static ValueRef decode(const Bytes& bytes) {
    RWKeyValueStoreNode node;
    node.value = bytes;
    return node.objectValueMatching(plat::Kind::Array);
  }
  static ValueRef entry(std::initializer_list<std::pair<const char*, ValueRef>> values) {
    ValueRef d = Value::dictionary();
    for (const auto& [k, v] : values) d->setEntry(k, v);
    return d;
  }
  // The merge of `received` as the reply to `type`; answers the finished callback's value.
  bool merge(BWSubscriptionSyncProcessor& p, int32_t type, const std::optional<Bytes>& data, bool mismatch = false) {
    RWKeyValueStoreTransaction t(type, BWSyncController::kDomain, "http://127.0.0.1:9/", {kKey});
    bool resend = true;
    int calls = 0;
    p.mergeData(t, data, kKey, "200", "201", mismatch, [&](bool r) {
      resend = r;
      ++calls;
    });
    EXPECT_EQ(calls, 1);
    return resend;
  }
  RWKeyValueStoreTransaction setTransaction{RWKeyValueStoreTransaction::kSet, BWSyncController::kDomain, "", {kKey}};
};

TEST_F(SubscriptionSyncTest, TheDirtyFlagSurvivesAChangeMadeWhileTheSetWasOnTheWire) {
  run([&] {
    bw_testing::makePodcast(*ctx, "http://127.0.0.1/one.xml", "One");
    save();
  });
  sync().setPodcastSyncVersion("5");
  ASSERT_TRUE(sync().syncDirtyFlag());
  auto first = std::make_shared<BWSubscriptionSyncProcessor>();
  std::optional<std::string> version;
  auto data = first->dataForSetTransaction(setTransaction, kKey, version);
  ASSERT_TRUE(data);
  EXPECT_EQ(version, "5");
  ValueRef payload = decode(*data);
  ASSERT_EQ(payload->elements().size(), 1u);
  ValueRef sent = payload->elements()[0];
  EXPECT_EQ(sent->entry("feedURL")->str(), "http://127.0.0.1/one.xml");
  EXPECT_TRUE(sent->entry("subscribed")->boolValue());
  for (const auto& [name, value] : sent->entries())
    EXPECT_NE(std::find(BWSubscriptionSyncProcessor::syncedProperties().begin(),
                        BWSubscriptionSyncProcessor::syncedProperties().end(), name),
              BWSubscriptionSyncProcessor::syncedProperties().end())
        << name;
  // Built, not yet answered: the flag is still set; the user changes something meanwhile.
  EXPECT_TRUE(sync().syncDirtyFlag());
  sync().setSyncDirtyFlag(true);
  EXPECT_FALSE(merge(*first, RWKeyValueStoreTransaction::kSet, std::nullopt));
  EXPECT_TRUE(sync().syncDirtyFlag());
  EXPECT_EQ(sync().podcastSyncVersion(), "201");
  // The next set carries that change; its reply clears the flag.
  auto second = std::make_shared<BWSubscriptionSyncProcessor>();
  ASSERT_TRUE(second->dataForSetTransaction(setTransaction, kKey, version));
  EXPECT_FALSE(merge(*second, RWKeyValueStoreTransaction::kSet, std::nullopt));
  EXPECT_FALSE(sync().syncDirtyFlag());
  // Nothing changed since: a set writes nothing.
  auto third = std::make_shared<BWSubscriptionSyncProcessor>();
  EXPECT_FALSE(third->dataForSetTransaction(setTransaction, kKey, version));
  // A mismatch keeps the flag and asks for the resend.
  sync().setSyncDirtyFlag(true);
  auto fourth = std::make_shared<BWSubscriptionSyncProcessor>();
  ASSERT_TRUE(fourth->dataForSetTransaction(setTransaction, kKey, version));
  EXPECT_TRUE(merge(*fourth, RWKeyValueStoreTransaction::kSet, encode(Value::array()), true));
  EXPECT_TRUE(sync().syncDirtyFlag());
}

// A change the user makes while a reply merges is not in what the account
// holds: the merge's end must leave the flag set, so that the next request is
// a set carrying it and not a get whose reply would set it back.
TEST_F(SubscriptionSyncTest, AChangeMadeWhileTheReplyMergesKeepsTheFlag) {
  std::string one, two;
  run([&] {
    one = bw_testing::makePodcast(*ctx, "http://127.0.0.1/one.xml", "One").uuid();
    two = bw_testing::makePodcast(*ctx, "http://127.0.0.1/two.xml", "Two").uuid();
    save();
  });
  sync().setPodcastSyncVersion("5");
  sync().setSyncDirtyFlag(false);
  auto p = std::make_shared<BWSubscriptionSyncProcessor>();
  p->versionForGetTransaction(setTransaction, kKey);
  ValueRef account = Value::array();
  for (const char* feed : {"http://127.0.0.1/one.xml", "http://127.0.0.1/two.xml"})
    account->append(entry({{"feedURL", Value::string(feed)}, {"subscribed", Value::boolean(true)}}));
  // The merge's first save (it marks both podcasts synced) is where the user,
  // on a thread of their own, unsubscribes from one.
  std::atomic<bool> armed{true};
  const uint64_t token = plat::objectgraph::ObjectContext::addDidSaveObserver([&](const plat::objectgraph::SaveNotification& n) {
    if (n.context.get() != ctx.get() || !armed.exchange(false)) return;
    std::thread([&] { BWLibrary::sharedInstance().disableSubscriptionOnPodcastUuid(two, true); }).join();
  });
  const bool resend = merge(*p, RWKeyValueStoreTransaction::kGet, encode(account));
  plat::objectgraph::ObjectContext::removeDidSaveObserver(token);
  ASSERT_FALSE(armed);
  EXPECT_FALSE(resend);
  EXPECT_TRUE(sync().syncDirtyFlag());
  // The next set carries the change.
  std::optional<std::string> version;
  auto next = std::make_shared<BWSubscriptionSyncProcessor>();
  auto data = next->dataForSetTransaction(setTransaction, kKey, version);
  ASSERT_TRUE(data);
  std::map<std::string, bool> subscribed;
  const ValueRef payload = decode(*data);
  for (const ValueRef& sent : payload->elements())
    subscribed[sent->entry("uuid")->str()] = sent->entry("subscribed")->boolValue();
  EXPECT_EQ(subscribed, (std::map<std::string, bool>{{one, true}, {two, false}}));
}

// A podcast that a failed set carried first is still new to the next set:
// that set's refused reply (the account's value lacks it) does not remove it,
// and it counts as synced only once a set is taken.
TEST_F(SubscriptionSyncTest, ANewSubscriptionOutlivesAFailedSetAndARefusedOne) {
  std::string mine;
  run([&] {
    mine = bw_testing::makePodcast(*ctx, "http://127.0.0.1/mine.xml", "Mine").uuid();
    save();
  });
  sync().setPodcastSyncVersion("5");
  std::optional<std::string> version;
  ASSERT_TRUE(std::make_shared<BWSubscriptionSyncProcessor>()->dataForSetTransaction(setTransaction, kKey, version));
  auto refused = std::make_shared<BWSubscriptionSyncProcessor>();
  ASSERT_TRUE(refused->dataForSetTransaction(setTransaction, kKey, version));
  ValueRef account = Value::array();
  account->append(entry({{"feedURL", Value::string("http://127.0.0.1/other.xml")}, {"subscribed", Value::boolean(true)}}));
  EXPECT_TRUE(merge(*refused, RWKeyValueStoreTransaction::kSet, encode(account), true));
  // A removal the merge queued on the library's context has run by now.
  std::atomic<bool> flushed{false};
  BWLibrary::sharedInstance().mainOrPrivateContext()->perform([&] { flushed = true; });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return flushed.load(); }, std::chrono::seconds(60)));
  auto state = [&] {
    std::pair<bool, bool> kept{false, false};
    run([&] {
      BWPodcast p = BWPodcast::podcastForUuid(*ctx, mine);
      if (!p) return;
      ctx->refreshObject(p.object(), false);
      kept = {p.subscribed() && !p.hidden(), p.hasBeenSynced()};
    });
    return kept;
  };
  EXPECT_EQ(state(), std::make_pair(true, false));
  auto taken = std::make_shared<BWSubscriptionSyncProcessor>();
  ASSERT_TRUE(taken->dataForSetTransaction(setTransaction, kKey, version));
  EXPECT_FALSE(merge(*taken, RWKeyValueStoreTransaction::kSet, std::nullopt));
  EXPECT_EQ(state(), std::make_pair(true, true));
}

// A podcast the user subscribes to once a request is under way (a get chosen because nothing was dirty, still
// waiting to be sent or on the wire; a set already built) is not in the account's value that answers it: the reply
// does not remove it, and the flag stays set for the set that carries it.
TEST_F(SubscriptionSyncTest, ASubscriptionMadeWhileARequestIsUnderWayOutlivesItsReply) {
  struct Case {
    const char* name;
    int32_t type;
    bool subscribedBeforeTheBuild;
  };
  const Case cases[] = {
      {"get on the wire", RWKeyValueStoreTransaction::kGet, false},
      {"get waiting to be sent", RWKeyValueStoreTransaction::kGet, true},
      {"refused set", RWKeyValueStoreTransaction::kSet, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool set = c.type == RWKeyValueStoreTransaction::kSet;
    const std::string kept = "http://127.0.0.1/kept" + std::to_string(n) + ".xml";
    const std::string late = "http://127.0.0.1/late" + std::to_string(n++) + ".xml";
    run([&] {
      bw_testing::makePodcast(*ctx, kept, "Kept").setHasBeenSynced(true);
      save();
    });
    sync().setPodcastSyncVersion("5");
    sync().finishSubscriptionMerge(set, sync().subscriptionChangeCount());
    auto p = std::make_shared<BWSubscriptionSyncProcessor>();
    std::string mine;
    auto subscribe = [&] {
      run([&] {
        mine = bw_testing::makePodcast(*ctx, late, "Late").uuid();
        save();
      });
    };
    if (c.subscribedBeforeTheBuild) subscribe();
    std::optional<std::string> version;
    if (set) ASSERT_TRUE(p->dataForSetTransaction(setTransaction, kKey, version));
    else p->versionForGetTransaction(setTransaction, kKey);
    if (!c.subscribedBeforeTheBuild) subscribe();
    ValueRef account = Value::array();
    account->append(entry({{"feedURL", Value::string(kept)}, {"subscribed", Value::boolean(true)}}));
    EXPECT_EQ(merge(*p, c.type, encode(account), set), set);
    // A removal the merge queued on the library's context has run by now.
    std::atomic<bool> flushed{false};
    BWLibrary::sharedInstance().mainOrPrivateContext()->perform([&] { flushed = true; });
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return flushed.load(); }, std::chrono::seconds(60)));
    run([&] {
      BWPodcast podcast = BWPodcast::podcastForUuid(*ctx, mine);
      ASSERT_TRUE(podcast);
      ctx->refreshObject(podcast.object(), false);
      EXPECT_TRUE(podcast.subscribed());
      EXPECT_FALSE(podcast.hidden());
    });
    EXPECT_TRUE(sync().syncDirtyFlag());
  }
}

// A get's reply holds the account as it stood before a change made here once the get was under way: it does not set
// that change back, nor is its version taken, so the next set goes out against the version held.
TEST_F(SubscriptionSyncTest, AGetAnsweredAfterALocalChangeDoesNotSetItBack) {
  const std::string feed = "http://127.0.0.1/dropped.xml";
  std::string mine;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, feed, "Dropped");
    p.setHasBeenSynced(true);
    mine = p.uuid();
    save();
  });
  sync().setPodcastSyncVersion("5");
  sync().finishSubscriptionMerge(false, sync().subscriptionChangeCount());
  auto p = std::make_shared<BWSubscriptionSyncProcessor>();
  p->versionForGetTransaction(setTransaction, kKey);
  run([&] {
    BWPodcast::podcastForUuid(*ctx, mine).setSubscribed(false);
    save();
  });
  ValueRef account = Value::array();
  account->append(entry({{"feedURL", Value::string(feed)}, {"subscribed", Value::boolean(true)}}));
  EXPECT_FALSE(merge(*p, RWKeyValueStoreTransaction::kGet, encode(account)));
  run([&] {
    BWPodcast podcast = BWPodcast::podcastForUuid(*ctx, mine);
    ASSERT_TRUE(podcast);
    ctx->refreshObject(podcast.object(), false);
    EXPECT_FALSE(podcast.subscribed());
  });
  EXPECT_EQ(sync().podcastSyncVersion(), "5");
  EXPECT_TRUE(sync().syncDirtyFlag());
}

TEST_F(SubscriptionSyncTest, ReceivedEntriesUpdateAddOnlyWebFeedsAndRemoveWhatTheAccountLacks) {
  std::string matched, removed;
  run([&] {
    BWPodcast byFeed = bw_testing::makePodcast(*ctx, "http://127.0.0.1/known.xml", "Known");
    byFeed.setInt64("darkCount", 1);
    byFeed.setDate("lastTouchDate", 100);
    matched = byFeed.uuid();
    removed = bw_testing::makePodcast(*ctx, "http://127.0.0.1/gone.xml", "Gone").uuid();
    save();
  });
  ValueRef received = Value::array();
  // Found by feed URL alone (a store id of 0 is not used), with a later touch date.
  received->append(entry({{"feedURL", Value::string("http://127.0.0.1/known.xml")},
                          {"podcastPID", Value::int64(0)},
                          {"subscribed", Value::boolean(true)},
                          {"sortAscending", Value::boolean(true)},
                          {"darkCount", Value::int64(7)},
                          {"lastTouchDate", Value::date(200)}}));
  struct Case {
    const char* feed;
    bool subscribed;
    bool added;
  };
  const Case cases[] = {
      {"https://127.0.0.1/new.xml", true, true},
      {"http://127.0.0.1/unsubscribed.xml", false, false},
      {"file:///etc/passwd", true, false},
      {"ftp://127.0.0.1/feed.xml", true, false},
  };
  for (const Case& c : cases)
    received->append(entry({{"feedURL", Value::string(c.feed)},
                            {"title", Value::string(std::string("Title of ") + c.feed)},
                            {"subscribed", Value::boolean(c.subscribed)},
                            {"storeCollectionId", Value::int64(4242)}}));
  auto p = std::make_shared<BWSubscriptionSyncProcessor>();
  std::optional<std::string> ignored;
  p->versionForGetTransaction(setTransaction, kKey);
  EXPECT_FALSE(merge(*p, RWKeyValueStoreTransaction::kGet, encode(received)));
  EXPECT_EQ(sync().podcastSyncVersion(), "201");
  // What the merge itself changed is the account's already: nothing is due.
  EXPECT_FALSE(sync().syncDirtyFlag());
  run([&] {
    BWPodcast known = BWPodcast::podcastForUuid(*ctx, matched);
    EXPECT_TRUE(known.sortAscending());
    EXPECT_EQ(known.darkCount(), 7);
    EXPECT_TRUE(known.hasBeenSynced());
    for (const Case& c : cases) {
      BWPodcast added = BWPodcast::podcastForFeedUrl(*ctx, c.feed);
      EXPECT_EQ(static_cast<bool>(added), c.added) << c.feed;
      if (added) {
        EXPECT_EQ(added.title(), std::string("Title of ") + c.feed);
        EXPECT_EQ(added.storeCollectionId(), 4242);
        EXPECT_TRUE(added.subscribed());
      }
    }
  });
  // The subscribed podcast the account lacks leaves the subscriptions (on the main queue's context here).
  ASSERT_TRUE(plat::testing::runMainUntil(
      [&] {
        bool gone = false;
        run([&] {
          BWPodcast p = BWPodcast::podcastForUuid(*ctx, removed);
          if (p) ctx->refreshObject(p.object(), false);
          gone = !p || p.hidden() || !p.subscribed();
        });
        return gone;
      },
      std::chrono::seconds(60)));
}

// A received entry sets the podcast's play and list orders (a missing one counts as no), and its dark count only when
// it carries one with a touch date later than the podcast's own.
TEST_F(SubscriptionSyncTest, AReceivedEntrySetsTheOrdersAndALaterDarkCount) {
  const std::string feed = "http://127.0.0.1/ordered.xml";
  std::string uuid;
  run([&] {
    uuid = bw_testing::makePodcast(*ctx, feed, "Ordered").uuid();
    save();
  });
  struct Case {
    const char* name;
    std::optional<bool> newestToOldest, ascending;
    std::optional<double> touched;
    std::optional<int64_t> darkCount;
    bool wantNewestToOldest, wantAscending;
    int64_t wantDarkCount;
  };
  const Case cases[] = {
      {"orders set, later touch", true, true, 400, 9, true, true, 9},
      {"orders cleared, earlier touch", false, false, 200, 9, false, false, 3},
      {"orders missing, touch without a count", std::nullopt, std::nullopt, 400, std::nullopt, false, false, 3},
      {"one order set, a count without a touch", true, std::nullopt, std::nullopt, 9, true, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run([&] {
      BWPodcast podcast = BWPodcast::podcastForUuid(*ctx, uuid);
      podcast.setPlaybackNewestToOldest(!c.wantNewestToOldest);
      podcast.setSortAscending(!c.wantAscending);
      podcast.setInt64("darkCount", 3);
      podcast.setDate("lastTouchDate", 300);
      save();
    });
    ValueRef received = entry({{"feedURL", Value::string(feed)}, {"subscribed", Value::boolean(true)}});
    if (c.newestToOldest) received->setEntry("playbackNewestToOldest", Value::boolean(*c.newestToOldest));
    if (c.ascending) received->setEntry("sortAscending", Value::boolean(*c.ascending));
    if (c.touched) received->setEntry("lastTouchDate", Value::date(*c.touched));
    if (c.darkCount) received->setEntry("darkCount", Value::int64(*c.darkCount));
    auto p = std::make_shared<BWSubscriptionSyncProcessor>();
    p->versionForGetTransaction(setTransaction, kKey);
    EXPECT_FALSE(merge(*p, RWKeyValueStoreTransaction::kGet, encode(Value::array({received}))));
    run([&] {
      BWPodcast podcast = BWPodcast::podcastForUuid(*ctx, uuid);
      ASSERT_TRUE(podcast);
      ctx->refreshObject(podcast.object(), false);
      EXPECT_EQ(podcast.playbackNewestToOldest(), c.wantNewestToOldest);
      EXPECT_EQ(podcast.sortAscending(), c.wantAscending);
      EXPECT_EQ(podcast.darkCount(), c.wantDarkCount);
    });
  }
}

// A refused set is sent again as soon as its merge reports: a podcast another device removed from the account, which
// the merge removes here, must be gone from that resend, or the resend would put it back on the account. The merge
// runs on a thread of its own, as on the key-value store's queue, while the library's context is still busy.
TEST_F(SubscriptionSyncTest, ASetSentAgainAfterAMismatchNoLongerCarriesWhatTheAccountRemoved) {
  const std::string kept = "http://127.0.0.1/kept.xml", dropped = "http://127.0.0.1/dropped.xml";
  run([&] {
    bw_testing::makePodcast(*ctx, kept, "Kept").setHasBeenSynced(true);
    bw_testing::makePodcast(*ctx, dropped, "Dropped").setHasBeenSynced(true);
    save();
  });
  sync().setPodcastSyncVersion("5");
  sync().setSyncDirtyFlag(true);
  auto p = std::make_shared<BWSubscriptionSyncProcessor>();
  std::optional<std::string> version;
  ASSERT_TRUE(p->dataForSetTransaction(setTransaction, kKey, version));
  // The library's context is busy with earlier work when the reply comes.
  std::atomic<bool> busy{false}, release{false};
  auto library = BWLibrary::sharedInstance().privateQueueContext();
  library->perform([&] {
    busy = true;
    while (!release) std::this_thread::yield();
  });
  ASSERT_TRUE(plat::testing::eventually([&] { return busy.load(); }, std::chrono::seconds(60)));
  ValueRef account = Value::array();
  account->append(entry({{"feedURL", Value::string(kept)}, {"subscribed", Value::boolean(true)}}));
  std::atomic<bool> done{false};
  std::vector<std::string> resent;
  std::thread reply([&] {
    EXPECT_TRUE(merge(*p, RWKeyValueStoreTransaction::kSet, encode(account), true));
    std::optional<std::string> again;
    auto data = p->dataForSetTransaction(setTransaction, kKey, again);
    if (ValueRef payload = data ? decode(*data) : nullptr)
      for (const ValueRef& item : payload->elements()) resent.push_back(item->entry("feedURL")->str());
    done = true;
  });
  // The resend waits for the removal; released after a while in any case, so that a resend that did not wait
  // is seen too.
  plat::testing::eventually([&] { return done.load(); }, std::chrono::seconds(3));
  release = true;
  reply.join();
  EXPECT_EQ(resent, std::vector<std::string>{kept});
}

// A list none of whose entries can be read leaves the library's subscriptions alone; an empty list still means
// the account holds none.
TEST_F(SubscriptionSyncTest, AListWithoutAReadableEntryRemovesNothing) {
  std::vector<std::string> uuids;
  run([&] {
    uuids.push_back(bw_testing::makePodcast(*ctx, "http://127.0.0.1/a.xml", "A").uuid());
    uuids.push_back(bw_testing::makePodcast(*ctx, "http://127.0.0.1/b.xml", "B").uuid());
    save();
  });
  // Removals run on the library's own context: a block queued there after the merge runs after them.
  auto removed = [&] {
    std::atomic<bool> fenced{false};
    BWLibrary::sharedInstance().mainOrPrivateContext()->perform([&] { fenced = true; });
    EXPECT_TRUE(plat::testing::runMainUntil([&] { return fenced.load(); }, std::chrono::seconds(60)));
    int gone = 0;
    run([&] {
      for (const auto& uuid : uuids) {
        BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid);
        if (p) ctx->refreshObject(p.object(), false);
        if (!p || p.hidden() || !p.subscribed()) ++gone;
      }
    });
    return gone;
  };
  const ValueRef junk[] = {
      Value::array({Value::string("junk"), Value::int64(7)}),
      Value::array({Value::dictionary(), entry({{"title", Value::string("No feed")}})}),
      Value::array({entry({{"feedURL", Value::int64(5)}, {"subscribed", Value::boolean(true)}})}),
  };
  auto p = std::make_shared<BWSubscriptionSyncProcessor>();
  for (const ValueRef& received : junk) {
    EXPECT_FALSE(merge(*p, RWKeyValueStoreTransaction::kGet, encode(received)));
    EXPECT_EQ(removed(), 0);
  }
  EXPECT_FALSE(merge(*p, RWKeyValueStoreTransaction::kGet, encode(Value::array())));
  EXPECT_EQ(removed(), 2);
}

// A set whose podcasts the library cannot read writes nothing and keeps the flag: an empty list would tell the
// account, and every device that syncs with it, that no podcast is subscribed.
TEST_F(SubscriptionSyncTest, ASetThatCannotReadThePodcastsWritesNothing) {
  run([&] {
    bw_testing::makePodcast(*ctx, "http://127.0.0.1/kept.xml", "Kept");
    save();
  });
  sync().setPodcastSyncVersion("5");
  sync().setSyncDirtyFlag(true);
  std::optional<std::string> version;
  {
    bw_testing::FailingLibraryTable failing(BWPodcast::kEntityName, bw_testing::FailingLibraryTable::kReads);
    EXPECT_FALSE(std::make_shared<BWSubscriptionSyncProcessor>()->dataForSetTransaction(setTransaction, kKey, version));
  }
  EXPECT_TRUE(sync().syncDirtyFlag());
  auto data = std::make_shared<BWSubscriptionSyncProcessor>()->dataForSetTransaction(setTransaction, kKey, version);
  ASSERT_TRUE(data);
  EXPECT_EQ(decode(*data)->elements().size(), 1u);
}

// Subscriptions the library fails to take (a save refused, or the podcasts' fetch failing) are not merged: the
// reply's version is not kept, so the next sync goes against the old one and gets them again, and a working
// library then takes them. A refused set is not sent again at once, which with a library that keeps failing would
// never end; its flag stays set for the next sync.
TEST_F(SubscriptionSyncTest, SubscriptionsTheLibraryFailedToTakeComeAgainWithTheNextSync) {
  const std::string local = "http://127.0.0.1/local.xml", added = "http://127.0.0.1/account.xml";
  run([&] {
    bw_testing::makePodcast(*ctx, local, "Local").setHasBeenSynced(true);
    save();
  });
  const ValueRef account = Value::array({entry({{"feedURL", Value::string(local)}, {"subscribed", Value::boolean(true)}}),
                                         entry({{"feedURL", Value::string(added)}, {"subscribed", Value::boolean(true)}})});
  const std::string inFile = bw_testing::join({"SELECT count(*) FROM BWPodcast WHERE feedURL = '", added, "'"});
  for (const bw_testing::FailingMerge& c : bw_testing::kFailingMerges) {
    SCOPED_TRACE(c.name);
    const bool set = c.refusedSet;
    const int32_t type = set ? RWKeyValueStoreTransaction::kSet : RWKeyValueStoreTransaction::kGet;
    sync().setPodcastSyncVersion("5");
    sync().finishSubscriptionMerge(set, sync().subscriptionChangeCount());
    // One request and its reply, merged while the library fails or not; answers the finished callback's value.
    auto exchange = [&](bool libraryFails) {
      auto p = std::make_shared<BWSubscriptionSyncProcessor>();
      std::optional<std::string> version;
      RWKeyValueStoreTransaction t(type, BWSyncController::kDomain, "", {kKey});
      if (set) EXPECT_TRUE(p->dataForSetTransaction(t, kKey, version));
      else EXPECT_EQ(p->versionForGetTransaction(t, kKey), "5");
      std::optional<bw_testing::FailingLibraryTable> failing;
      if (libraryFails) failing.emplace(BWPodcast::kEntityName, c.fault);
      return merge(*p, type, encode(account), set);
    };
    EXPECT_FALSE(exchange(true));
    EXPECT_EQ(sync().podcastSyncVersion(), "5");
    EXPECT_EQ(sync().syncDirtyFlag(), set);
    EXPECT_EQ(bw_testing::queryLibraryFile(inFile), "0");
    EXPECT_EQ(exchange(false), set);
    EXPECT_EQ(sync().podcastSyncVersion(), "201");
    EXPECT_EQ(bw_testing::queryLibraryFile(inFile), "1");
    BWLibrary::waitForBackgroundWorkForTesting();
    run([&] {
      ctx->deleteObject(BWPodcast::podcastForFeedUrl(*ctx, added).object());
      save();
    });
  }
}


// One podcast, however many times a value names its feed: a received list may carry an entry twice (two devices
// that added the same feed), and a feed the library knows under its new address (the feed moved) is that podcast.
TEST_F(SubscriptionSyncTest, AFeedNamedTwiceOrUnderItsNewAddressStaysOnePodcast) {
  std::string moved;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/old.xml", "Moved");
    p.setUpdatedFeedURL(std::string("http://127.0.0.1/new.xml"));
    p.setHasBeenSynced(true);
    moved = p.uuid();
    save();
  });
  ValueRef received = Value::array();
  for (const char* feed : {"http://127.0.0.1/twice.xml", "http://127.0.0.1/twice.xml", "http://127.0.0.1/new.xml"})
    received->append(entry({{"feedURL", Value::string(feed)}, {"title", Value::string("T")},
                            {"subscribed", Value::boolean(true)}}));
  auto p = std::make_shared<BWSubscriptionSyncProcessor>();
  p->versionForGetTransaction(setTransaction, kKey);
  EXPECT_FALSE(merge(*p, RWKeyValueStoreTransaction::kGet, encode(received)));
  BWLibrary::waitForBackgroundWorkForTesting();
  std::atomic<bool> fenced{false};
  BWLibrary::sharedInstance().mainOrPrivateContext()->perform([&] { fenced = true; });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return fenced.load(); }, std::chrono::seconds(60)));
  run([&] {
    auto rows = bwWrap<BWPodcast>(ManagedObjectContextBWAdditions::objectsInEntity(
        *ctx, BWPodcast::kEntityName, BWPodcastPredicate::predicateForAllPodcasts(), {}));
    int twice = 0;
    for (const BWPodcast& r : rows) {
      ctx->refreshObject(r.object(), false);
      if (r.feedURL() == "http://127.0.0.1/twice.xml") ++twice;
    }
    EXPECT_EQ(twice, 1);
    BWPodcast m = BWPodcast::podcastForUuid(*ctx, moved);
    ASSERT_TRUE(m);
    ctx->refreshObject(m.object(), false);
    EXPECT_TRUE(m.subscribed() && !m.hidden()) << m.feedURL();
  });
}

// The metrics file is kept in the clear: the records of a merge name a private feed without its credentials.
TEST_F(SubscriptionSyncTest, TheMergesMetricsKeepNoCredentialsOfTheFeeds) {
  const std::string held = "https://listener:hunter2@127.0.0.1:1/private.xml?auth=S3CRET";
  const std::string added = "https://listener:pa55word@127.0.0.1:1/other.xml?key=T0KEN";
  run([&] {
    bw_testing::makePodcast(*ctx, held, "Held").setHasBeenSynced(true);
    save();
  });
  auto metrics = std::make_shared<RWMetricsController>("sync");
  RWMetrics::setMetricsController(metrics);
  RWMetrics::enable();
  ValueRef received = Value::array();
  for (const std::string& feed : {held, added})
    received->append(entry({{"feedURL", Value::string(feed)}, {"subscribed", Value::boolean(true)}}));
  auto p = std::make_shared<BWSubscriptionSyncProcessor>();
  p->versionForGetTransaction(setTransaction, kKey);
  EXPECT_FALSE(merge(*p, RWKeyValueStoreTransaction::kGet, encode(received)));
  RWMetrics::setMetricsController(nullptr);
  std::ifstream in(metrics->path());
  const std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* action : {"cloud_sync_update_podcast", "cloud_sync_add_podcast"})
    EXPECT_NE(recorded.find(action), std::string::npos) << action << " not in " << recorded;
  for (const char* secret : {"hunter2", "S3CRET", "pa55word", "T0KEN"})
    EXPECT_EQ(recorded.find(secret), std::string::npos) << secret << " in " << recorded;
  // The feeds are still named, without their secrets.
  for (const char* feed : {"https://127.0.0.1:1/private.xml", "https://127.0.0.1:1/other.xml"})
    EXPECT_NE(recorded.find(feed), std::string::npos) << feed << " not in " << recorded;
}

}  // namespace

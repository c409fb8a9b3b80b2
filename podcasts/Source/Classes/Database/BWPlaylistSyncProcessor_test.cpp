#include "podcasts/Source/Classes/Database/BWPlaylistSyncProcessor.h"

#include <gtest/gtest.h>

#include "platform/testing/BenchmarkTiming.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreNode.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"

namespace {

using plat::Value;
using plat::ValueRef;
const char* kKey = BWSyncController::kPlaylistsKey;

class PlaylistSyncTest : public bw_testing::LibraryContextTest {
 protected:
  void TearDown() override { BWLibrary::waitForBackgroundWorkForTesting(); }
  static BWSyncController& sync() { return BWSyncController::sharedInstance(); }
  // The reply to a set: the account's value when it refused the set.
  void reply(BWPlaylistSyncProcessor& p, const ValueRef& account, bool mismatch) {
    std::optional<QZKeyValueStoreTransactionProcessing::Bytes> data;
    if (account) {
      RWKeyValueStoreNode node;
      node.setObjectValue(account);
      data = node.value;
    }
    int calls = 0;
    p.mergeData(setTransaction, data, kKey, "200", "201", mismatch, [&](bool) { ++calls; });
    EXPECT_EQ(calls, 1);
  }
  // Whether the station is there, and whether it counts as synced.
  std::pair<bool, bool> state(const std::string& uuid) {
    std::pair<bool, bool> out{false, false};
    run([&] {
      BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, uuid);
      if (station) out = {true, station.hasBeenSynced()};
    });
    return out;
  }
  // A get's reply carrying the account's value.
  void received(BWPlaylistSyncProcessor& p, const ValueRef& account) {
    RWKeyValueStoreNode node;
    node.setObjectValue(account);
    int calls = 0;
    p.mergeData(getTransaction, node.value, kKey, "200", "201", false, [&](bool) { ++calls; });
    EXPECT_EQ(calls, 1);
  }
  RWKeyValueStoreTransaction getTransaction{RWKeyValueStoreTransaction::kGet, BWSyncController::kDomain, "", {kKey}};
  RWKeyValueStoreTransaction setTransaction{RWKeyValueStoreTransaction::kSet, BWSyncController::kDomain, "", {kKey}};
};

// A station that a failed set carried first is still new to the next set:
// that set's refused reply (the account's value lacks it) does not delete it,
// and it counts as synced only once a set is taken.
TEST_F(PlaylistSyncTest, ANewStationOutlivesAFailedSetAndARefusedOne) {
  std::string mine;
  run([&] {
    BWPlaylist station = BWPlaylist::insertNewPlaylist(*ctx);
    station.setTitle("Mine");
    mine = station.uuid();
    save();
  });
  sync().setPlaylistSyncVersion("5");
  sync().setPlaylistSyncDirtyFlag(true);
  std::optional<std::string> version;
  ASSERT_TRUE(std::make_shared<BWPlaylistSyncProcessor>()->dataForSetTransaction(setTransaction, kKey, version));
  auto refused = std::make_shared<BWPlaylistSyncProcessor>();
  ASSERT_TRUE(refused->dataForSetTransaction(setTransaction, kKey, version));
  reply(*refused, Value::array(), true);
  EXPECT_EQ(state(mine), std::make_pair(true, false));
  auto taken = std::make_shared<BWPlaylistSyncProcessor>();
  ASSERT_TRUE(taken->dataForSetTransaction(setTransaction, kKey, version));
  reply(*taken, nullptr, false);
  EXPECT_EQ(state(mine), std::make_pair(true, true));
}

// The key-value-store controller builds the resend of a set refused with a version mismatch from within the
// finished callback: it has to carry the version of the account's value the set was refused with, or the server
// refuses it once more (and a third refusal fails the set).
TEST_F(PlaylistSyncTest, ARefusedSetIsSentAgainAgainstTheAccountsVersion) {
  sync().setPlaylistSyncVersion("5");
  sync().setPlaylistSyncDirtyFlag(true);
  auto p = std::make_shared<BWPlaylistSyncProcessor>();
  std::optional<std::string> version;
  ASSERT_TRUE(p->dataForSetTransaction(setTransaction, kKey, version));
  EXPECT_EQ(version, "5");
  RWKeyValueStoreNode node;
  node.setObjectValue(Value::array());
  std::optional<bool> again;
  std::optional<std::string> resent;
  p->mergeData(setTransaction, node.value, kKey, "200", "201", true, [&](bool resend) {
    again = resend;
    if (resend) {
      EXPECT_TRUE(p->dataForSetTransaction(setTransaction, kKey, resent));
    }
  });
  EXPECT_EQ(again, true);
  EXPECT_EQ(resent, "201");
}

// The written station names its podcasts that have a feed (by feed and store identifiers) and carries each
// per-podcast setting with that podcast's feed: one that follows the station default with the number of episodes
// it resolves to, a setting of a podcast without a feed not at all, one without a podcast with its own fields only.
TEST_F(PlaylistSyncTest, AStationIsWrittenWithItsPodcastsAndTheirSettings) {
  std::string uuid;
  run([&] {
    BWPodcast a = bw_testing::makePodcast(*ctx, "http://127.0.0.1/a.xml", "A");
    a.setInt64("storeCollectionId", 77);
    BWPodcast b = bw_testing::makePodcast(*ctx, "http://127.0.0.1/b.xml", "B");
    b.setInt64("podcastPID", 88);
    BWPodcast local = bw_testing::makePodcast(*ctx, "http://127.0.0.1/local.xml", "Local");
    local.setString("feedURL", "");
    BWPlaylist station = BWPlaylist::insertNewPlaylist(*ctx);
    station.setTitle("Written");
    station.defaultSettings().setEpisodesToShow(4);
    station.setPodcasts({a, b, local});
    BWPodcastPlaylistSettings own = station.settings()[1];
    own.setTracksDefault(false);
    own.setEpisodesToShow(2);
    station.addSettings(BWPodcastPlaylistSettings::insertNewSettings(*ctx));
    uuid = station.uuid();
    save();
  });
  sync().setPlaylistSyncVersion("5");
  sync().setPlaylistSyncDirtyFlag(true);
  std::optional<std::string> version;
  auto data = std::make_shared<BWPlaylistSyncProcessor>()->dataForSetTransaction(setTransaction, kKey, version);
  ASSERT_TRUE(data);
  RWKeyValueStoreNode node;
  node.value = *data;
  ValueRef written;
  if (ValueRef stations = node.objectValueMatching(plat::Kind::Array))
    for (const ValueRef& s : stations->elements())
      if (ValueRef u = s->entry("uuid"); u && u->is(plat::Kind::String) && u->str() == uuid) written = s;
  ASSERT_TRUE(written);
  // A key's integer, or "-" when absent; a string's text as it is.
  auto shown = [](const ValueRef& d, const char* key) -> std::string {
    ValueRef v = d ? d->entry(key) : nullptr;
    if (!v) return "-";
    if (v->is(plat::Kind::String)) return v->str();
    if (v->is(plat::Kind::Boolean)) return v->boolValue() ? "yes" : "no";
    int64_t n = 0;
    return v->numberAs(n) ? std::to_string(n) : "?";
  };
  EXPECT_EQ(shown(written->entry("defaultSettings"), "episodesToShowTruth"), "4");
  ValueRef podcasts = written->entry("podcasts");
  ASSERT_TRUE(podcasts && podcasts->is(plat::Kind::Array));
  ASSERT_EQ(podcasts->size(), 2u);
  const char* podcastKeys[] = {"feedURL", "storeCollectionId", "podcastPID"};
  const std::vector<std::vector<std::string>> wantedPodcasts = {{"http://127.0.0.1/a.xml", "77", "0"},
                                                                {"http://127.0.0.1/b.xml", "0", "88"}};
  for (size_t i = 0; i < 2; ++i)
    for (size_t k = 0; k < 3; ++k)
      EXPECT_EQ(shown(podcasts->elements()[i], podcastKeys[k]), wantedPodcasts[i][k]) << i << " " << podcastKeys[k];
  ValueRef settings = written->entry("settings");
  ASSERT_TRUE(settings && settings->is(plat::Kind::Array));
  ASSERT_EQ(settings->size(), 3u);
  const char* settingKeys[] = {"podcastFeedUrl",           "episodesToShow",   "episodesToShowTruth",
                               "episodesToShowVEndoroTruth", "episodesToShowTracksDefault",
                               "podcastStoreCollectionId",   "podcastPID"};
  const std::vector<std::vector<std::string>> wantedSettings = {
      {"http://127.0.0.1/a.xml", "5", "6", "6", "yes", "77", "-"},
      {"http://127.0.0.1/b.xml", "2", "2", "-", "no", "-", "88"},
      {"-", "1", "-", "-", "-", "-", "-"},
  };
  for (size_t i = 0; i < 3; ++i)
    for (size_t k = 0; k < 7; ++k)
      EXPECT_EQ(shown(settings->elements()[i], settingKeys[k]), wantedSettings[i][k]) << i << " " << settingKeys[k];
}

// A received entry of a known station changes its per-podcast setting field by field; one that carries the order
// only changes the station's order and grouping, and nothing else of it.
TEST_F(PlaylistSyncTest, AReceivedStationChangesItsSettingsOrOnlyItsOrder) {
  const std::string feed = "http://127.0.0.1/merged.xml";
  std::string station, setting;
  run([&] {
    BWPodcast podcast = bw_testing::makePodcast(*ctx, feed, "Merged");
    BWPlaylist s = BWPlaylist::insertNewPlaylist(*ctx);
    s.setTitle("Here");
    s.setHasBeenSynced(true);
    s.setPodcasts({podcast});
    station = s.uuid();
    setting = s.settings()[0].uuid();
    save();
  });
  auto exchange = [&](const ValueRef& entry) {
    sync().setPlaylistSyncVersion("5");
    sync().finishPlaylistMerge(false, sync().playlistChangeCount());
    auto p = std::make_shared<BWPlaylistSyncProcessor>();
    p->versionForGetTransaction(getTransaction, kKey);
    received(*p, Value::array({entry}));
  };
  ValueRef changed = Value::dictionary();
  changed->setEntry("uuid", Value::string(setting));
  changed->setEntry("podcastFeedUrl", Value::string(feed));
  changed->setEntry("episodesToShowTruth", Value::int64(3));
  changed->setEntry("episodesToShowTracksDefault", Value::boolean(false));
  changed->setEntry("mediaType", Value::int64(2));
  changed->setEntry("showPlayedEpisodes", Value::boolean(true));
  changed->setEntry("sortOrder", Value::int64(7));
  ValueRef entry = Value::dictionary();
  entry->setEntry("uuid", Value::string(station));
  entry->setEntry("title", Value::string("Here"));
  entry->setEntry("settings", Value::array({changed}));
  exchange(entry);
  run([&] {
    BWPlaylist s = BWPlaylist::playlistForUuid(*ctx, station);
    ASSERT_TRUE(s);
    ctx->refreshObject(s.object(), false);
    ASSERT_EQ(s.settings().size(), 1u);
    const BWPodcastPlaylistSettings got = s.settings()[0];
    ctx->refreshObject(got.object(), false);
    EXPECT_EQ(got.uuid(), setting);
    EXPECT_EQ(got.episodesToShow(), 3);
    EXPECT_FALSE(got.tracksDefault());
    EXPECT_EQ(got.mediaType(), 2);
    EXPECT_TRUE(got.showPlayedEpisodes());
    EXPECT_EQ(got.int64("sortOrder"), 7);
  });
  ValueRef order = Value::dictionary();
  order->setEntry("uuid", Value::string(station));
  order->setEntry("syncOrderOnly", Value::boolean(true));
  order->setEntry("sortOrder", Value::int64(42));
  order->setEntry("ungroupedList", Value::int64(1));
  order->setEntry("title", Value::string("Elsewhere"));
  order->setEntry("settings", Value::array());
  exchange(order);
  run([&] {
    BWPlaylist s = BWPlaylist::playlistForUuid(*ctx, station);
    ASSERT_TRUE(s);
    ctx->refreshObject(s.object(), false);
    EXPECT_EQ(s.sortOrder(), 42);
    EXPECT_TRUE(s.isUngroupedList());
    EXPECT_EQ(s.title(), "Here");
    EXPECT_EQ(s.settings().size(), 1u);
  });
}

// A list none of whose entries can be read says nothing of what the account holds: neither the stations nor, in a
// station's entry, its per-podcast settings are deleted by it, nor by settings that are missing or no list. An
// empty list still means "none".
TEST_F(PlaylistSyncTest, AListWithoutAReadableEntryDeletesNothing) {
  std::string first, second;
  run([&] {
    BWPlaylist a = BWPlaylist::insertNewPlaylist(*ctx), b = BWPlaylist::insertNewPlaylist(*ctx);
    first = a.uuid();
    second = b.uuid();
    BWPodcastPlaylistSettings s = BWPodcastPlaylistSettings::insertNewSettings(*ctx);
    a.addSettings(s);
    s.setPodcast(bw_testing::makePodcast(*ctx, "http://127.0.0.1/a.xml", "A"));
    save();
  });
  auto settingsOfFirst = [&] {
    size_t n = 0;
    run([&] {
      if (BWPlaylist a = BWPlaylist::playlistForUuid(*ctx, first)) n = a.settings().size();
    });
    return n;
  };
  auto station = [&](const std::string& uuid, const ValueRef& settings) {
    ValueRef d = Value::dictionary();
    d->setEntry("uuid", Value::string(uuid));
    d->setEntry("settings", settings);
    return d;
  };
  ValueRef noFeed = Value::dictionary();
  noFeed->setEntry("title", Value::string("No uuid"));
  ValueRef numeric = Value::dictionary();
  numeric->setEntry("uuid", Value::int64(5));
  const ValueRef junk[] = {
      Value::array({Value::string("junk"), Value::int64(7)}),
      Value::array({Value::dictionary(), noFeed}),
      Value::array({numeric}),
  };
  for (const ValueRef& list : junk) {
    received(*std::make_shared<BWPlaylistSyncProcessor>(), list);
    EXPECT_TRUE(state(first).first);
    EXPECT_TRUE(state(second).first);
    received(*std::make_shared<BWPlaylistSyncProcessor>(),
             Value::array({station(first, list), station(second, Value::array())}));
    EXPECT_EQ(settingsOfFirst(), 1u);
  }
  // A station's entry whose settings are missing or are no list says nothing of them either.
  ValueRef withoutSettings = Value::dictionary();
  withoutSettings->setEntry("uuid", Value::string(first));
  for (const ValueRef& entry : {withoutSettings, station(first, Value::string("junk")), station(first, Value::int64(3))}) {
    received(*std::make_shared<BWPlaylistSyncProcessor>(), Value::array({entry, station(second, Value::array())}));
    EXPECT_TRUE(state(first).first);
    EXPECT_EQ(settingsOfFirst(), 1u);
  }
  received(*std::make_shared<BWPlaylistSyncProcessor>(),
           Value::array({station(first, Value::array()), station(second, Value::array())}));
  EXPECT_EQ(settingsOfFirst(), 0u);
  received(*std::make_shared<BWPlaylistSyncProcessor>(), Value::array());
  EXPECT_FALSE(state(first).first);
  EXPECT_FALSE(state(second).first);
}

// A value that names one station twice (its settings too) makes one station with one such setting, however often
// it comes: the second entry, unmatched once the first took its station, is no station of its own to make.
TEST_F(PlaylistSyncTest, AStationNamedTwiceIsMadeOnce) {
  run([&] {
    bw_testing::makePodcast(*ctx, "http://127.0.0.1/a.xml", "A");
    save();
  });
  ValueRef setting = Value::dictionary();
  setting->setEntry("uuid", Value::string("twice-setting"));
  setting->setEntry("podcastFeedUrl", Value::string("http://127.0.0.1/a.xml"));
  ValueRef entry = Value::dictionary();
  entry->setEntry("uuid", Value::string("twice"));
  entry->setEntry("title", Value::string("Twice"));
  entry->setEntry("settings", Value::array({setting, setting}));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    received(*std::make_shared<BWPlaylistSyncProcessor>(), Value::array({entry, entry}));
    EXPECT_EQ(bw_testing::queryLibraryFile("SELECT count(*) FROM BWPlaylist WHERE title = 'Twice'"), "1");
    size_t settings = 0;
    run([&] {
      if (BWPlaylist s = BWPlaylist::playlistForUuid(*ctx, "twice")) settings = s.settings().size();
    });
    EXPECT_EQ(settings, 1u);
  }
}

// A station made, or a synced one renamed, once a request was under way (a get waiting to be sent or on the wire,
// a set already built) is not in the value that answers it: that reply neither deletes the new station nor sets
// the name back, and the flag stays set for the next set. A get's reply is not merged at all, nor its version
// taken.
TEST_F(PlaylistSyncTest, ARequestAnsweredAfterALocalChangeDoesNotUndoIt) {
  struct Case {
    const char* name;
    int32_t type;
  };
  const Case cases[] = {
      {"get", RWKeyValueStoreTransaction::kGet},
      {"refused set", RWKeyValueStoreTransaction::kSet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool set = c.type == RWKeyValueStoreTransaction::kSet;
    std::string kept;
    run([&] {
      BWPlaylist station = BWPlaylist::insertNewPlaylist(*ctx);
      station.setTitle("Before");
      station.setHasBeenSynced(true);
      kept = station.uuid();
      save();
    });
    sync().setPlaylistSyncVersion("5");
    sync().finishPlaylistMerge(set, sync().playlistChangeCount());
    auto p = std::make_shared<BWPlaylistSyncProcessor>();
    std::optional<std::string> version;
    if (set) ASSERT_TRUE(p->dataForSetTransaction(setTransaction, kKey, version));
    else p->versionForGetTransaction(getTransaction, kKey);
    std::string late;
    run([&] {
      BWPlaylist station = BWPlaylist::insertNewPlaylist(*ctx);
      station.setTitle("Late");
      late = station.uuid();
      if (!set) BWPlaylist::playlistForUuid(*ctx, kept).setTitle("After");
      save();
    });
    sync().setPlaylistSyncDirtyFlag(true);
    ValueRef account = Value::dictionary();
    account->setEntry("uuid", Value::string(kept));
    account->setEntry("title", Value::string("Before"));
    if (set) reply(*p, Value::array({account}), true);
    else received(*p, Value::array({account}));
    EXPECT_TRUE(state(late).first);
    EXPECT_TRUE(sync().playlistSyncDirtyFlag());
    if (!set) {
      run([&] { EXPECT_EQ(BWPlaylist::playlistForUuid(*ctx, kept).title(), "After"); });
      EXPECT_EQ(sync().playlistSyncVersion(), "5");
    }
    run([&] {
      BWPlaylist::deletePlaylist(*ctx, BWPlaylist::playlistForUuid(*ctx, kept));
      BWPlaylist::deletePlaylist(*ctx, BWPlaylist::playlistForUuid(*ctx, late));
      save();
    });
  }
}

// A set whose stations the library cannot read writes nothing: an empty list would tell the account, and every
// device that syncs with it, that the user holds no station.
TEST_F(PlaylistSyncTest, ASetThatCannotReadTheStationsWritesNothing) {
  run([&] {
    BWPlaylist::insertNewPlaylist(*ctx).setTitle("Kept");
    save();
  });
  sync().setPlaylistSyncVersion("5");
  sync().setPlaylistSyncDirtyFlag(true);
  std::optional<std::string> version;
  {
    bw_testing::FailingLibraryTable failing(BWPlaylist::kEntityName, bw_testing::FailingLibraryTable::kReads);
    EXPECT_FALSE(std::make_shared<BWPlaylistSyncProcessor>()->dataForSetTransaction(setTransaction, kKey, version));
  }
  EXPECT_TRUE(sync().playlistSyncDirtyFlag());
  auto data = std::make_shared<BWPlaylistSyncProcessor>()->dataForSetTransaction(setTransaction, kKey, version);
  ASSERT_TRUE(data);
  RWKeyValueStoreNode node;
  node.value = *data;
  ASSERT_TRUE(node.objectValueMatching(plat::Kind::Array));
  EXPECT_EQ(node.objectValueMatching(plat::Kind::Array)->elements().size(), 1u);
}

// Stations the library fails to take (a save refused, or the stations' fetch failing) are not merged: the reply's
// version is not kept, so the next sync goes against the old one and gets them again, and a working library then
// takes them. A refused set is not sent again at once, which with a library that keeps failing would never end.
TEST_F(PlaylistSyncTest, StationsTheLibraryFailedToTakeComeAgainWithTheNextSync) {
  ValueRef account = Value::dictionary();
  account->setEntry("uuid", Value::string("account-station"));
  account->setEntry("title", Value::string("From the account"));
  RWKeyValueStoreNode node;
  node.setObjectValue(Value::array({account}));
  const std::string inFile = "SELECT count(*) FROM BWPlaylist WHERE title = 'From the account'";
  for (const bw_testing::FailingMerge& c : bw_testing::kFailingMerges) {
    SCOPED_TRACE(c.name);
    const bool set = c.refusedSet;
    sync().setPlaylistSyncVersion("5");
    sync().finishPlaylistMerge(set, sync().playlistChangeCount());
    // One request and its reply, merged while the library fails or not; answers the finished callback's value.
    auto exchange = [&](bool libraryFails) {
      auto p = std::make_shared<BWPlaylistSyncProcessor>();
      std::optional<std::string> version;
      if (set) EXPECT_TRUE(p->dataForSetTransaction(setTransaction, kKey, version));
      else EXPECT_EQ(p->versionForGetTransaction(getTransaction, kKey), "5");
      std::optional<bw_testing::FailingLibraryTable> failing;
      if (libraryFails) failing.emplace(BWPlaylist::kEntityName, c.fault);
      bool resend = !set;
      p->mergeData(set ? setTransaction : getTransaction, node.value, kKey, "200", "201", set,
                   [&](bool r) { resend = r; });
      return resend;
    };
    EXPECT_FALSE(exchange(true));
    EXPECT_EQ(sync().playlistSyncVersion(), "5");
    EXPECT_EQ(sync().playlistSyncDirtyFlag(), set);
    EXPECT_EQ(bw_testing::queryLibraryFile(inFile), "0");
    EXPECT_EQ(exchange(false), set);
    EXPECT_EQ(sync().playlistSyncVersion(), "201");
    EXPECT_EQ(bw_testing::queryLibraryFile(inFile), "1");
    run([&] {
      BWPlaylist::deletePlaylist(*ctx, BWPlaylist::playlistForUuid(*ctx, "account-station"));
      save();
    });
  }
}

}  // namespace

// A station of many per-podcast settings is merged in time linear in their number, new and again with as many more
// (each setting joined the station's list on its own, and was looked for among all the settings before it): every
// one is there once, in the order received, and the podcast holds the same ones.
TEST_F(PlaylistSyncTest, AStationOfManySettingsIsMergedInLinearTime) {
  run([&] {
    bw_testing::makePodcast(*ctx, "http://127.0.0.1/a.xml", "A");
    save();
  });
  int round = 0;
  auto cpuSeconds = [&](int count) {
    const std::string station = "many-" + std::to_string(++round);
    auto entry = [&](int settingsCount) {
      ValueRef settings = Value::array();
      for (int i = 0; i < settingsCount; ++i) {
        ValueRef setting = Value::dictionary();
        setting->setEntry("uuid", Value::string(station + "-" + std::to_string(i)));
        setting->setEntry("podcastFeedUrl", Value::string("http://127.0.0.1/a.xml"));
        settings->append(setting);
      }
      ValueRef d = Value::dictionary();
      d->setEntry("uuid", Value::string(station));
      d->setEntry("settings", settings);
      return Value::array({d});
    };
    auto heldInOrder = [&](int settingsCount) {
      bool same = false;
      run([&] {
        BWPlaylist s = BWPlaylist::playlistForUuid(*ctx, station);
        if (!s) return;
        const auto held = s.settings();
        same = held.size() == static_cast<size_t>(settingsCount) &&
               BWPodcast::podcastForFeedUrl(*ctx, "http://127.0.0.1/a.xml").playlistSettings().size() == held.size();
        for (int i = 0; same && i < settingsCount; ++i)
          same = held[i].optionalString("uuid") == station + "-" + std::to_string(i) && held[i].playlist() == s;
      });
      return same;
    };
    const ValueRef first = entry(count), second = entry(2 * count);
    const double seconds = plat::testing::bestThreadCpuSeconds(1, [&] {
      received(*std::make_shared<BWPlaylistSyncProcessor>(), first);
      received(*std::make_shared<BWPlaylistSyncProcessor>(), second);
    });
    EXPECT_TRUE(heldInOrder(2 * count)) << count;
    return seconds;
  };
  // Ten times the settings, about ten times the time (once per setting was a hundred; the bound allows for a
  // loaded machine).
  const double small = std::max(cpuSeconds(200), 1e-3);
  const double large = cpuSeconds(2'000);
  EXPECT_LT(large, 30 * small) << small << " s, " << large << " s";
}

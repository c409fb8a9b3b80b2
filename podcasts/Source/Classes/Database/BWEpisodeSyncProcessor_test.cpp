/*
 * Runs the processor against a test library and the user defaults, with no network exchange. A
 * set's bytes are decoded through a key-value node, and replies are built as arrays of
 * dictionaries, encoded by the same node class and passed to mergeData. Library work goes inside
 * run blocks and processor calls stand between them, with the episodes saved beforehand and looked
 * up again afterwards by feed URL. Outcomes are read from the episodes, from the version kept in
 * the user defaults, and in the failure test from the library file itself.
 */
#include "podcasts/Source/Classes/Database/BWEpisodeSyncProcessor.h"

#include <gtest/gtest.h>

#include "platform/clock/Clock.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreNode.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

namespace {

using plat::Value;
using plat::ValueRef;
const std::string kFeed = "http://127.0.0.1/states.xml";

class EpisodeSyncTest : public bw_testing::LibraryContextTest {};

TEST_F(EpisodeSyncTest, KeysAndFeedUrlsAreInverse) {
  // The empty URL gives a key of exactly ten characters, which fails the "more than ten" test and
  // comes back as an empty string. "playState:x" becomes "playState:playState:x", and just the
  // first ten characters are cut, so a URL that looks like a key survives.
  for (const std::string url : {"", "http://127.0.0.1/a.xml", "playState:x", "https://h/p?q=1&r=ü"}) {
    EXPECT_EQ(BWEpisodeSyncProcessor::modernKeyToFeedUrl(BWEpisodeSyncProcessor::feedUrlToModernKey(url)), url);
  }
  EXPECT_EQ(BWEpisodeSyncProcessor::modernKeyToFeedUrl("0123456789http://x"), "http://x");
}

TEST_F(EpisodeSyncTest, ASetWritesIdentifiedEpisodesAndAMergeTakesLaterDatesAndOnlyAFalseNewFlag) {
  const std::string key = BWEpisodeSyncProcessor::feedUrlToModernKey(kFeed);
  std::string guid, other;
  // The guids are the link between the blocks: they go into the received entries and later tell
  // the two episodes apart.
  run([&] {
    BWPodcast podcast = bw_testing::makePodcast(*ctx, kFeed, "States");
    BWEpisode a = bw_testing::makeEpisode(*ctx, podcast, "A", 1000, 0);
    BWEpisode b = bw_testing::makeEpisode(*ctx, podcast, "B", 2000, 0);
    BWEpisode anonymous = bw_testing::makeEpisode(*ctx, podcast, "C", 3000, 0);
    anonymous.setGuid(std::nullopt);
    // A set needs the metadata identifier as well as the guid, so it is filled in before the save.
    // Without this step the two identified episodes could be left out too.
    for (const BWEpisode& e : {a, b, anonymous}) e.updateUPPIdentifierIfNeeded();
    a.setDate("lastDatePlayed", 500);
    a.setNew(false, 1);
    b.setNew(true, 1);
    b.setDate("lastDatePlayed", 900);
    // The timestamps are written after the other setters, so nothing set up earlier can disturb
    // them. Distinct values, 42 and 43, show at the end that the merge left both alone.
    a.setDate("metadataTimestamp", 42);
    b.setDate("metadataTimestamp", 43);
    guid = a.string("guid");
    other = b.string("guid");
    save();
  });
  BWEpisodeSyncProcessor processor;
  RWKeyValueStoreTransaction set(RWKeyValueStoreTransaction::kSet, "com.zarvo.podcasts", "", {key});
  std::optional<std::string> version;
  auto data = processor.dataForSetTransaction(set, key, version);
  ASSERT_TRUE(data);
  RWKeyValueStoreNode node;
  // The node takes the raw bytes of the set, and asking it for an array also checks the outermost
  // kind: the assertion below fails if no array comes back.
  node.value = *data;
  ValueRef sent = node.objectValueMatching(plat::Kind::Array);
  ASSERT_TRUE(sent);
  // The episode without a guid is never written.
  ASSERT_EQ(sent->elements().size(), 2u);

  ValueRef received = Value::array();
  auto item = [&](const std::string& g, bool manual, bool isNew, double played) {
    ValueRef d = Value::dictionary();
    d->setEntry("guid", Value::string(g));
    d->setEntry("playStateManuallySet", Value::boolean(manual));
    d->setEntry("isNew", Value::boolean(isNew));
    d->setEntry("lastDatePlayed", Value::float64(played));
    received->append(d);
  };
  item(guid, true, true, 800);    // later date taken; a true new flag is not applied
  item(other, false, false, 100); // earlier date left
  // This entry has neither a known guid nor a metadata identifier, so it matches no episode by
  // either route.
  item("unknown-guid", true, false, 5000);
  RWKeyValueStoreNode reply;
  reply.setObjectValue(received);
  // A mismatched put is not resent until the feed's next put.
  int calls = 0;
  // The two versions differ on purpose: "300" is the domain's and "301" the key's own, and it is
  // the second that has to end up in the user defaults.
  processor.mergeData(set, reply.value, key, "300", "301", true, [&](bool resend) {
    EXPECT_FALSE(resend);
    ++calls;
  });
  // The count is read straight after mergeData returns, so the callback has to have run by then,
  // and exactly once.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(BWUserDefaults::objectForKey(key)->str(), "301");
  run([&] {
    BWPodcast podcast = BWPodcast::podcastForFeedUrl(*ctx, kFeed);
    for (const BWEpisode& e : podcast.episodes()) {
      if (e.string("guid") == guid) {
        EXPECT_TRUE(e.playStateManuallySet());
        // This episode was already not new, and the received true must not turn it back.
        EXPECT_FALSE(e.isNew());
        EXPECT_EQ(e.lastDatePlayed(), 800);
        EXPECT_EQ(e.metadataTimestamp(), 42);
      } else if (e.string("guid") == other) {
        // Fields merge independently: the received false clears the new flag although the same
        // entry's date, 100, loses to the stored 900.
        EXPECT_FALSE(e.isNew());
        EXPECT_EQ(e.lastDatePlayed(), 900);
        EXPECT_EQ(e.metadataTimestamp(), 43);
      }
    }
  });
  // A feed the library does not hold: nothing to write, nothing merged, the version still kept.
  const std::string stranger = BWEpisodeSyncProcessor::feedUrlToModernKey("http://127.0.0.1/none.xml");
  EXPECT_FALSE(processor.dataForSetTransaction(set, stranger, version));
  processor.mergeData(set, reply.value, stranger, "300", "302", false, [](bool) {});
  EXPECT_EQ(BWUserDefaults::objectForKey(stranger)->str(), "302");
  // A reset removes the entry altogether; it does not leave an empty version behind.
  BWEpisodeSyncProcessor::resetVersionForFeedUrl("http://127.0.0.1/none.xml");
  EXPECT_FALSE(BWUserDefaults::objectForKey(stranger));
}

// A received date more than a day past the clock is not taken: kept, it would stay the latest for good, so the
// user's own plays and marks could never move it. One within the day still is.
TEST_F(EpisodeSyncTest, ADateFarAheadOfTheClockIsNotTaken) {
  const std::string key = BWEpisodeSyncProcessor::feedUrlToModernKey(kFeed);
  // The time is read once, so the seeded, received and expected dates come from the same number
  // and can be compared for exact equality.
  const double now = plat::Clock::referenceNow();
  struct Case {
    double ahead;
    bool taken;
  };
  // The offsets are seconds: 3600 is an hour and lies within the day, 3 * 86400 = 259200 is three
  // days, and 1e12 is more than thirty thousand years.
  const Case cases[] = {{3600, true}, {3 * 86400, false}, {1e12, false}};
  for (const Case& c : cases) {
    std::string guid;
    run([&] {
      // The podcast of the previous case is deleted first, so the lookup by feed URL finds this
      // case's podcast with its single episode, and not one that already took an earlier case's
      // date.
      if (BWPodcast old = BWPodcast::podcastForFeedUrl(*ctx, kFeed)) ctx->deleteObject(old.object());
      BWPodcast podcast = bw_testing::makePodcast(*ctx, kFeed, "States");
      BWEpisode e = bw_testing::makeEpisode(*ctx, podcast, "A", 1000, 0);
      // Both dates start a minute in the past, so every offset in the table is later than them. A
      // date that is not taken is therefore refused for its distance from the clock, not for being
      // older.
      e.setDate("lastDatePlayed", now - 60);
      e.setDate("lastUserMarkedAsPlayedDate", now - 60);
      guid = e.string("guid");
      save();
    });
    ValueRef d = Value::dictionary();
    d->setEntry("guid", Value::string(guid));
    d->setEntry("lastDatePlayed", Value::float64(now + c.ahead));
    d->setEntry("lastUserMarkedAsPlayedDate", Value::float64(now + c.ahead));
    RWKeyValueStoreNode reply;
    reply.setObjectValue(Value::array({d}));
    BWEpisodeSyncProcessor processor;
    RWKeyValueStoreTransaction get(RWKeyValueStoreTransaction::kGet, "com.zarvo.podcasts", "", {key});
    processor.mergeData(get, reply.value, key, "300", "301", false, [](bool) {});
    run([&] {
      BWPodcast podcast = BWPodcast::podcastForFeedUrl(*ctx, kFeed);
      ASSERT_TRUE(podcast);
      ASSERT_EQ(podcast.episodes().size(), 1u);
      const BWEpisode e = podcast.episodes().front();
      // A refused date leaves the seeded now - 60 in place; it is not cut down to the latest
      // allowed time.
      const double expected = c.taken ? now + c.ahead : now - 60;
      EXPECT_EQ(e.lastDatePlayed(), expected) << c.ahead;
      EXPECT_EQ(e.date("lastUserMarkedAsPlayedDate"), expected) << c.ahead;
    });
  }
}

// Play states the library fails to take (a save refused, or the podcast's lookup failing inside the merge, which
// ends only that lookup) are not merged: the reply's version is not kept, so the next exchange of the feed goes
// against the old one and brings them again, and a working library then takes them.
TEST_F(EpisodeSyncTest, StatesTheLibraryFailedToTakeComeAgainWithTheNextSync) {
  const std::string key = BWEpisodeSyncProcessor::feedUrlToModernKey(kFeed);
  struct Case {
    const char* name;
    const char* table;
    bw_testing::FailingLibraryTable::Fault fault;
  };
  // The two faults strike at different stages. With writes to the episode table failing, the
  // podcast can still be found and the save fails; with reads of the podcast table failing, the
  // merge does not get as far as an episode.
  const Case cases[] = {{"a refused save", "BWEpisode", bw_testing::FailingLibraryTable::kWrites},
                        {"a failed fetch", "BWPodcast", bw_testing::FailingLibraryTable::kReads}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string guid, uuid;
    run([&] {
      if (BWPodcast old = BWPodcast::podcastForFeedUrl(*ctx, kFeed)) ctx->deleteObject(old.object());
      BWEpisode e = bw_testing::makeEpisode(*ctx, bw_testing::makePodcast(*ctx, kFeed, "States"), "A", 1000, 0);
      e.setDate("lastDatePlayed", 500);
      guid = e.string("guid");
      uuid = e.uuid();
      save();
    });
    // A known version is stored first, so the test can tell "kept the old one" from "stored none".
    BWUserDefaults::setObject(key, Value::string("300"));
    ValueRef d = Value::dictionary();
    d->setEntry("guid", Value::string(guid));
    d->setEntry("lastDatePlayed", Value::float64(800));
    RWKeyValueStoreNode reply;
    reply.setObjectValue(Value::array({d}));
    BWEpisodeSyncProcessor processor;
    RWKeyValueStoreTransaction get(RWKeyValueStoreTransaction::kGet, "com.zarvo.podcasts", "", {key});
    // The date is read from the library file, not through a context, so a change that reached
    // memory but was refused by the save cannot pass for a stored one.
    const std::string played = bw_testing::join({"SELECT lastDatePlayed FROM BWEpisode WHERE uuid = '", uuid, "'"});
    {
      // The fault lasts as long as this object. The inner braces end it before the checks, which
      // read the same library, and before the second merge.
      bw_testing::FailingLibraryTable failing(c.table, c.fault);
      processor.mergeData(get, reply.value, key, "300", "301", false, [](bool resend) { EXPECT_FALSE(resend); });
    }
    EXPECT_EQ(processor.versionForGetTransaction(get, key), "300");
    EXPECT_EQ(std::stod(bw_testing::queryLibraryFile(played)), 500);
    // The same reply is merged again with the fault gone: the date moves from 500 to 800 and the
    // version from "300" to "301" together.
    processor.mergeData(get, reply.value, key, "300", "301", false, [](bool) {});
    EXPECT_EQ(processor.versionForGetTransaction(get, key), "301");
    EXPECT_EQ(std::stod(bw_testing::queryLibraryFile(played)), 800);
  }
}

}  // namespace

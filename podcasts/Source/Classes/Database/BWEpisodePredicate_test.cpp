/*
 * Checks the episode and podcast predicates on a filled library and, for those that depend on
 * dates, on a clock set by hand. The library tests run a predicate through the store and through
 * matches() on each loaded object, or compare the titles it selects with a set worked out from the
 * episodes' own accessors. The date tests need no store: they write two predicates as SQL and
 * compare the single value each binds. Those tests change the process's time zone, locale or
 * clock, so they set these before building a predicate and put the time zone back at the end.
 */
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

#include "platform/clock/ManualClock.h"
#include "platform/locale/Calendar.h"
#include "platform/locale/Locale.h"
#include "platform/testing/ProcessLocale.h"
#include "platform/testing/ScopedTimeZone.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

namespace {

using namespace plat::objectgraph;
using EP = BWEpisodePredicate;
using PP = BWPodcastPredicate;
using P = PredicateBWAdditions;
using Ops = ManagedObjectContextBWAdditions;

// A case's name, appended rather than added: GCC 12 misreads the additions of
// literals at -O3 (-Wrestrict).
std::string named(const char* what, const std::string& detail) {
  std::string s(what);
  s.append(detail);
  return s;
}

// Every test starts from a freshly filled library; podcasts holds the uuids that fillLibrary hands
// back, and tests address them by position.
class PredicateTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    LibraryContextTest::SetUp();
    ctx->performAndWait([&] { bw_testing::fillLibrary(*ctx, podcasts); });
  }

  // The store's answer and the in-memory answer over every object.
  void expectBackEndsAgree(const std::string& entity, const PredicateRef& p, const std::string& what) {
    ctx->performAndWait([&] {
      FetchRequest sql(entity);
      // The same predicate object goes to both back ends, so a difference can come only from how
      // each evaluates it.
      sql.predicate = p;
      auto ids = ctx->fetchObjectIDs(sql);
      ASSERT_TRUE(ids.ok()) << what << ": " << ids.status().message();
      // Sets, because the order of the results is not part of the comparison.
      std::set<ObjectID> fromStore(ids->begin(), ids->end());
      std::set<ObjectID> inMemory;
      // The fetch has no predicate and so brings every object of the entity; the selection is then
      // made by matches() alone.
      for (const auto& o : Ops::objectsInEntity(*ctx, entity, nullptr, {}))
        if (p->matches(*o)) inMemory.insert(o->objectID());
      EXPECT_EQ(fromStore, inMemory) << what << " (" << fromStore.size() << " in the store, " << inMemory.size()
                                     << " in memory)";
      // Holds the count of the latest comparison only, so a caller reads it before the next one.
      matched = fromStore.size();
    });
  }

  // Episodes are told apart by title here: two matches with one title count as one, so the result
  // suits comparing selections and not counting rows.
  std::set<std::string> titlesMatching(const PredicateRef& p) {
    std::set<std::string> out;
    ctx->performAndWait([&] {
      for (const auto& o : Ops::objectsInEntity(*ctx, BWEpisode::kEntityName, p, {})) out.insert(o->stringValue("title"));
    });
    return out;
  }

  std::vector<std::string> podcasts;
  size_t matched = 0;
};

TEST_F(PredicateTest, EveryPredicateAnswersAlikeInTheStoreAndInMemory) {
  struct Case {
    std::string what;
    PredicateRef p;
  };
  // These cases do not depend on a podcast of the fixture. Flags are tested with true or false,
  // and for some with both, since a stored null can make the two sides differ in SQL and in
  // memory. The import date lies 50 000 seconds back, a little under 14 hours.
  std::vector<Case> episodeCases = {
      {"saved", EP::predicateForSaved(true)},
      {"not saved", EP::predicateForSaved(false)},
      {"suppressAutoDownload", EP::predicateForSuppressAutoDownload(true)},
      {"new", EP::predicateForIsNew(true)},
      {"sentNotification", EP::predicateForSentNotification(false)},
      {"explicit", EP::predicateForExplicit(true)},
      {"unplayedTab flag", EP::predicateForUnplayedTabFlag(true)},
      {"backlog", EP::predicateForBacklog(false)},
      {"manual", EP::predicateForPlayStateManuallySet(true)},
      {"not manual", EP::predicateForPlayStateManuallySet(false)},
      {"fromVendora", EP::predicateForFromVendora(true)},
      {"feedDeleted", EP::predicateForFeedDeleted(false)},
      {"video", EP::predicateForVideo(true)},
      {"audio", EP::predicateForAudio(true)},
      {"first sync", EP::predicateForMetadataFirstSyncEligible(true)},
      {"external", EP::predicateForExternalType(true)},
      {"guid", EP::predicateForEpisodeGuid("guid-E1-3")},
      {"persistentID", EP::predicateForPersitentId(0)},
      {"played", EP::predicateForPlayed(true)},
      {"not played", EP::predicateForPlayed(false)},
      {"downloaded", EP::predicateForDownloaded(true)},
      {"not downloaded", EP::predicateForDownloaded(false)},
      {"podcast hidden", EP::predicateForPodcastIsHidden(true)},
      {"saved tab", EP::predicateForSavedTab(true)},
      {"not saved tab", EP::predicateForSavedTab(false)},
      {"unplayed tab", EP::predicateForEpisodesOnUnplayedTab()},
      {"recently played", EP::predicateForRecentlyPlayed()},
      {"imported after", EP::predicateForEpisodesImportedAfterDate(plat::Clock::referenceNow() - 50000)},
      {"imported after nothing", EP::predicateForEpisodesImportedAfterDate(std::nullopt)},
      {"store track", EP::predicateForEpisodeStoreTrackId(9)},
      {"today", EP::predicateForEpisodesPublishedToday()},
      {"this week", EP::predicateForEpisodesPublishedThisWeek()},
      {"this month", EP::predicateForEpisodesPublishedThisMonth()},
  };
  // Runs one past 9, the last limit with a meaning of its own, so the fallback for unknown values
  // is compared too.
  for (int64_t limit = 0; limit <= 10; ++limit)
    episodeCases.push_back({named("limit ", std::to_string(limit)), EP::predicateForEpisodesDeterminedByLimitSettings(limit)});
  for (const auto& uuid : podcasts) {
    episodeCases.push_back({named("all of ", uuid), EP::predicateForAllEpisodesOnPodcastUuid(uuid)});
    episodeCases.push_back({named("saved of ", uuid), EP::predicateForSavedEpisodesOnPodcastUuid(uuid)});
    episodeCases.push_back({named("vendora of ", uuid), EP::predicateForEpisodesFromVendoraOnPodcastUuid(uuid)});
    episodeCases.push_back({named("in feed of ", uuid), EP::predicateForEpisodesInFeedForPodcastUuid(uuid)});
    episodeCases.push_back({named("new of ", uuid), EP::predicateForNewEpisodesOnPodcastUuid(uuid)});
    episodeCases.push_back({named("saved tab of ", uuid), EP::predicateForEpisodesOnSavedTabForPodcastUuid(uuid)});
    // This case and the next read the podcast's limit and played setting from the context, where
    // the loops below pass them in.
    episodeCases.push_back({named("user (own settings) of ", uuid), EP::predicateForUserEpisodesOnPodcastUuid(uuid, *ctx)});
    episodeCases.push_back({named("unplayed tab (own settings) of ", uuid), EP::predicateForEpisodesOnUnplayedTabOnPodcastUuid(uuid, *ctx)});
    // Each podcast adds 90 cases: the eight above, and for both played settings one deletion case
    // and four predicates at ten limits, 2 * (1 + 40) = 82.
    for (bool remove : {false, true}) {
      std::string d = remove ? " delete" : " keep";
      episodeCases.push_back({named("to be deleted", d), EP::predicateForRecentlyPlayedEpisodesToBeDeletedOnPodcastUuid(uuid, remove)});
      for (int64_t limit = 0; limit <= 9; ++limit) {
        std::string l = named(" limit ", std::to_string(limit));
        l.append(d);
        // The limited predicate is passed on to the one for the other episodes, so both parts of
        // the pair speak of the same limit and setting.
        auto limitted = EP::predicateForLimittedEpisodesOnPodcastUuid(uuid, limit, remove);
        episodeCases.push_back({named("limitted", l), limitted});
        episodeCases.push_back({named("other", l), EP::predicateForOtherEpisodesOnPodcastUuid(uuid, limitted, remove)});
        episodeCases.push_back({named("unplayed tab", l), EP::predicateForEpisodesOnUnplayedTabOnPodcastUuid(uuid, limit, remove)});
        episodeCases.push_back({named("user", l), EP::predicateForUserEpisodesOnPodcastUuid(uuid, limit, remove)});
      }
    }
  }
  // Two empty answers agree as well, so agreement alone proves little. This counts the cases that
  // selected something. With four podcasts there would be 44 + 4 * 90 = 404 cases, and more than
  // 303 of them would have to match.
  size_t nonEmpty = 0;
  for (const auto& c : episodeCases) {
    expectBackEndsAgree(BWEpisode::kEntityName, c.p, c.what);
    nonEmpty += matched > 0;
  }
  // The fixture exercises the predicates: most of them select something.
  EXPECT_GT(nonEmpty, episodeCases.size() * 3 / 4);

  // Here only the agreement of the two back ends is checked; which podcasts are selected is the
  // subject of a later test.
  std::vector<Case> podcastCases = {
      {"all", PP::predicateForAllPodcasts()},
      {"subscribed", PP::predicateForSubscribed(true)},
      {"subscribed and shown", PP::predicateForSubscribedAndNotHidden(true)},
      {"orphaned", PP::predicateForOrphanedFromCloud(false)},
      {"uuid", PP::predicateForPodcastUUID(podcasts[1])},
      {"feed", PP::predicateForPodcastWithFeedUrl("http://127.0.0.1/feed2.xml")},
      {"no feed", PP::predicateForPodcastWithFeedUrl("")},
      {"store id", PP::predicateForPodcastStoreId(123)},
      {"auto-download 3", PP::predicateForAutoDownloadType(3)},
      {"auto-download on", PP::predicateForAutoDownloadEnabled()},
      {"interval 2", PP::predicateForUpdateInterval(2)},
      {"updatable", PP::predicateForUpdatablePodcasts()},
      {"explicit by setting", PP::predicateForExcludingExplicitBasedOnSetting()},
  };
  for (const auto& c : podcastCases) expectBackEndsAgree(BWPodcast::kEntityName, c.p, c.what);
}

TEST_F(PredicateTest, TheTabsTestTheirPodcastOnceAndSelectWhatTheirNestedPartsDo) {
  // The tabs written out of their parts, each part testing the podcast.
  for (const auto& uuid : podcasts) {
    // Added around each composition below. Its parts already test the podcast, so the repeated
    // test must not change what is selected.
    PredicateRef all = EP::predicateForAllEpisodesOnPodcastUuid(uuid);
    for (bool remove : {false, true}) {
      for (int64_t limit = 0; limit <= 9; ++limit) {
        auto limitted = EP::predicateForLimittedEpisodesOnPodcastUuid(uuid, limit, remove);
        // The Unplayed tab as the union of the episodes inside the limit and the others that stay
        // on it. The page, one line down, is that tab together with the saved tab.
        auto tab = P::AND(P::OR(limitted, EP::predicateForOtherEpisodesOnPodcastUuid(uuid, limitted, remove)), all);
        auto user = P::AND(P::OR(tab, EP::predicateForEpisodesOnSavedTabForPodcastUuid(uuid)), all);
        const std::string what = uuid + " limit " + std::to_string(limit) + (remove ? " delete" : " keep");
        // The selections are compared and not the predicates, because the two are built
        // differently and only their meaning has to be equal.
        EXPECT_EQ(titlesMatching(EP::predicateForEpisodesOnUnplayedTabOnPodcastUuid(uuid, limit, remove)),
                  titlesMatching(tab)) << what;
        EXPECT_EQ(titlesMatching(EP::predicateForUserEpisodesOnPodcastUuid(uuid, limit, remove)), titlesMatching(user))
            << what;
      }
    }
  }
}

// The podcast statistics count the episodes of the media store at every
// report of the podcast list, and every feed update touches its podcast. A
// scan reads each episode's row, descriptions and all: half a second over
// 200 000 episodes, once per feed of a refresh. Through an index the count
// reads only the matching entries.
TEST_F(PredicateTest, TheCountOfMediaStoreEpisodesReadsAnIndex) {
  // writeSql puts the condition here with placeholders and their values into bindings, in matching
  // order. The alias t0 passed to it has to be the one in the FROM clause below, or the statement
  // would not prepare.
  std::string where;
  std::vector<PredicateValue> bindings;
  ctx->performAndWait([&] {
    const ObjectModel& model = ctx->coordinator()->model();
    ASSERT_TRUE(EP::predicateForFromVendora(true)->writeSql(model, *model.entity(BWEpisode::kEntityName), "t0", where,
                                                            bindings).ok());
  });
  // Exactly one placeholder is expected, because a single value is bound to parameter 1 further
  // down.
  ASSERT_EQ(bindings.size(), 1u);
  // The store's count of a predicate, as it asks SQLite.
  const std::string sql = "EXPLAIN QUERY PLAN SELECT COUNT(*) FROM (SELECT t0.Z_PK FROM \"BWEpisode\" t0 WHERE " + where + ")";
  sqlite3* db = nullptr;
  // A read-only connection of its own, beside the one the context uses, so asking for the plan
  // cannot change the library.
  ASSERT_EQ(sqlite3_open_v2(BWDB::libraryPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // If the store holds a lock at this moment, SQLite retries for up to ten seconds before it
  // reports the database as busy.
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_bind_int64(st, 1, 1);
  std::string plan;
  while (sqlite3_step(st) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(st, 3)) + std::string("; ");
  sqlite3_finalize(st);
  sqlite3_close(db);
  // A covering index holds every column the query needs, so no episode row is read. A plan that
  // uses an index and then looks up the rows says USING INDEX without COVERING and fails here.
  EXPECT_NE(plan.find("USING COVERING INDEX"), std::string::npos) << plan;
}

TEST_F(PredicateTest, ThePodcastPageFollowsTheLimitAndThePlayedSetting) {
  // Podcast 1: limit 1. With delete YES only an unplayed newest episode,
  // unplayed ones touched by hand, saved or from the desktop store, and the
  // saved tab in any state.
  std::string uuid = podcasts[1];
  auto page = titlesMatching(EP::predicateForUserEpisodesOnPodcastUuid(uuid, 1, true));
  // Worked out from the accessors of each episode, without any predicate, so a mistake in the
  // predicates cannot repeat itself in the expectation.
  std::set<std::string> expected;
  ctx->performAndWait([&] {
    for (const auto& e : BWPodcast::podcastForUuid(*ctx, uuid).episodes()) {
      // An episode without a stored play state counts as not played here, whatever isPlayed()
      // answers for it.
      bool played = e.isPlayed() && !e.isNull("playState");
      bool savedTab = e.saved() || e.fromVendora();
      // With limit 1 only level 0 is inside; level 1 is already the second newest.
      bool newest = e.episodeLevel() < 1;
      bool touched = e.playStateManuallySet() || savedTab;
      // Level 0, played and not saved is left out; level 3, unplayed and untouched is left out
      // too; level 3, unplayed and touched by hand is on the page; a saved episode is there at any
      // level and in any state.
      if ((newest && !played) || (!newest && !played && touched) || savedTab) expected.insert(e.title());
    }
  });
  EXPECT_EQ(page, expected);
  // With delete NO an episode played during playback stays on the tab,
  // inside the limit or not; one the user marked played leaves it.
  auto tab = titlesMatching(EP::predicateForEpisodesOnUnplayedTabOnPodcastUuid(uuid, 1, false));
  ctx->performAndWait([&] {
    for (const auto& e : BWPodcast::podcastForUuid(*ctx, uuid).episodes()) {
      // The expectation below rests on the manual flag, so episodes where it was never stored are
      // passed over.
      if (e.isNull("playStateManuallySet")) continue;
      if (!e.isPlayed()) continue;
      // Played by hand means absent, played by listening means present, and the episode's level
      // plays no part in either.
      EXPECT_EQ(tab.count(e.title()), e.playStateManuallySet() ? 0u : 1u) << e.title();
    }
  });
  // Not played means partially played or unplayed.
  ctx->performAndWait([&] {
    for (const auto& o : Ops::objectsInEntity(*ctx, BWEpisode::kEntityName, nullptr, {})) {
      BWEpisode e(o);
      // States 1 and 2 are the ones meant. The definition is spelled out so that not played is
      // tested as its own condition and not just as the opposite of another predicate.
      EXPECT_EQ(EP::predicateForPlayed(false)->matches(*o), e.playState() == 1 || e.playState() == 2);
    }
  });
  // With played episodes kept there is nothing to delete, so this predicate has to select nothing
  // at all.
  EXPECT_TRUE(titlesMatching(EP::predicateForRecentlyPlayedEpisodesToBeDeletedOnPodcastUuid(uuid, false)).empty());
}

// Each expectation builds its predicate anew after the defaults were changed, so the changed value
// is the one in force.
TEST_F(PredicateTest, PodcastPredicatesFollowDefaultsAndBothStoreIdSchemes) {
  auto uuidsMatching = [&](const PredicateRef& p) {
    std::set<std::string> out;
    ctx->performAndWait([&] {
      for (const auto& o : Ops::objectsInEntity(*ctx, BWPodcast::kEntityName, p, {})) out.insert(o->stringValue("uuid"));
    });
    return out;
  };
  // Podcast 0 follows the default (3: on); podcasts 1 and 3 have types 1 and 3.
  EXPECT_EQ(uuidsMatching(PP::predicateForAutoDownloadEnabled()),
            (std::set<std::string>{podcasts[0], podcasts[1], podcasts[3]}));
  // Only podcast 0 follows the default, so switching it off removes that one and leaves the two
  // with a type of their own.
  BWUserDefaults::setInteger("BWPodcastAutoDownloadStateDefaultKey", 0);
  EXPECT_EQ(uuidsMatching(PP::predicateForAutoDownloadEnabled()), (std::set<std::string>{podcasts[1], podcasts[3]}));
  // Stored as 1000000000123, found by 123 and by the extended id.
  EXPECT_EQ(uuidsMatching(PP::predicateForPodcastStoreId(123)), std::set<std::string>{podcasts[1]});
  // The extended id is the short one plus 1 000 000 000 000, so 123 and 1000000000123 have to find
  // the same podcast.
  EXPECT_EQ(uuidsMatching(PP::predicateForPodcastStoreId(1000000000123)), std::set<std::string>{podcasts[1]});
  // Podcast 3's interval is -1: never due.
  EXPECT_FALSE(uuidsMatching(PP::predicateForUpdatablePodcasts()).count(podcasts[3]));
  // Podcast 2 (interval 2, a day) was updated 60 hours ago: due.
  EXPECT_TRUE(uuidsMatching(PP::predicateForUpdatablePodcasts()).count(podcasts[2]));
  EXPECT_FALSE(uuidsMatching(PP::predicateForExcludingExplicitBasedOnSetting()).count(podcasts[2]));
  // Podcast 2 is left out before this setting is 1 and selected afterwards; nothing else changes
  // between the two checks.
  BWUserDefaults::setInteger(BWEpisode::kExplicitContentRestrictionKey, 1);
  EXPECT_TRUE(uuidsMatching(PP::predicateForExcludingExplicitBasedOnSetting()).count(podcasts[2]));
  EXPECT_EQ(PP::userDefaultPropertiesAffectingPredicates(), std::set<std::string>{"BWPodcastAutoDownloadStateDefaultKey"});
  EXPECT_EQ(EP::userDefaultPropertiesAffectingPredicates(),
            (std::set<std::string>{"BWPodcastEpisodeLimitDefaultKey", "BWPodcastDeletePlayedEpisodesDefaultKey"}));
}

// A null operand gives back the other operand itself, with no wrapper around it. Two real operands
// give a new predicate, also when the second is already part of the first, so ab AND b is not
// reduced to ab.
TEST(PredicateAdditionsTest, CombinationsKeepTheirShape) {
  auto a = P::format("saved = 1"), b = P::format("audio = 1");
  EXPECT_EQ(P::AND(a, nullptr), a);
  auto ab = P::AND(a, b);
  EXPECT_NE(ab, a);
  EXPECT_NE(P::AND(ab, b), ab);
}

// Both predicates compare against one bound value, the same in each.
void expectSameBoundValue(const PredicateRef& a, const PredicateRef& b) {
  rw_testing::useBuildTreeMainBundle();
  // The model alone is enough to write SQL, so these tests need neither a store nor a context.
  auto model = BWDB::fetchManagedObjectModelFromDisk();
  ASSERT_TRUE(model.ok());
  const auto* entity = (*model)->entity("BWEpisode");
  std::string sqlA, sqlB;
  std::vector<PredicateValue> bindA, bindB;
  ASSERT_TRUE(a->writeSql(**model, *entity, "t", sqlA, bindA).ok());
  ASSERT_TRUE(b->writeSql(**model, *entity, "t", sqlB, bindB).ok());
  // Exactly one value per predicate. A limit that fell back to all episodes and bound no date
  // would stop here and not pass as equal.
  ASSERT_EQ(bindA.size(), 1u);
  ASSERT_EQ(bindB.size(), 1u);
  // Only the bound values are compared; the SQL texts are not looked at.
  EXPECT_EQ(comparePredicateValues(bindA[0], bindB[0]), 0);
}

TEST(EpisodeLimitTest, LimitSixOnTheFirstOfAMonthReachesBackIntoThePreviousMonth) {
  // The zone is set before any calendar is asked for, and timeZoneChanged() makes the calendar
  // code take it up. In UTC a day always has 86 400 seconds, which the subtraction below relies
  // on.
  setenv("TZ", "UTC", 1);
  plat::locale::Calendar::timeZoneChanged();
  // Has to exist before the first reading of the time below, so that the test moves the same clock
  // the predicate reads.
  plat::ManualClock clock;
  // Some first of a month at 10:00 UTC ahead of now.
  auto cal = plat::locale::Calendar::current();
  auto f = cal.fields(plat::Clock::referenceNow());
  ASSERT_TRUE(f);
  // 1 March of next year is later than any present day, so the clock is only ever moved forward.
  double first = *cal.dateFrom(f->era, f->year + 1, 3, 1, 10, 0, 0);
  clock.advance(first - plat::Clock::referenceNow());
  auto limit = EP::predicateForEpisodesDeterminedByLimitSettings(6);
  // One day before 1 March at 10:00 is 28 or 29 February. Taking the day number from the calendar
  // makes the expectation right in leap years as well.
  auto expected = cal.dateFrom(f->era, f->year + 1, 2, cal.fields(first - 86400)->day, 0, 0, 0);
  auto same = P::format("%K >= %@", {"pubDate", *expected});
  // The two predicates bind the same start.
  expectSameBoundValue(limit, same);
  // Removes the zone again, so later tests in this process do not run in UTC by accident.
  unsetenv("TZ");
  plat::locale::Calendar::timeZoneChanged();
}

// Where the clocks skip midnight, today begins at 01:00; the days and the week
// back still begin at their own start, not at 01:00.
TEST(EpisodeLimitTest, DaysBackBeginAtTheirStartOnADayThatBeganAtOne) {
  plat::testing::ScopedTimeZone zone("America/Santiago");
  // Day starts are one in every calendar; the Gregorian one names them here.
  auto gregorian = plat::locale::Calendar::gregorian();
  // Asks for midnight of a day in 2027, era 1. Where that midnight does not exist the calendar
  // answers with the first moment after it, which the assertion below confirms for 5 September.
  auto start = [&](int month, int day) { return *gregorian.dateFrom(1, 2027, month, day, 0, 0, 0); };
  // Sunday 5 September 2027: summer time begins at midnight, so the day at 01:00.
  ASSERT_EQ(gregorian.fields(start(9, 5))->hour, 1);
  plat::ManualClock clock;
  // The target is a fixed date, so the step may go forward or back depending on the day the test
  // is run.
  clock.stepReference(*gregorian.dateFrom(1, 2027, 9, 5, 10, 0, 0) - plat::Clock::referenceNow());
  // Counted back from 5 September: one day gives the 4th, seven days 29 August, thirty days 6
  // August. Going back from today's 01:00 in whole days would give 01:00 on those dates and miss
  // the episodes of their first hour. The predicates are built here, after the clock was set.
  const struct {
    const char* what;
    PredicateRef predicate;
    int month, day;
  } cases[] = {
      {"limit 6", EP::predicateForEpisodesDeterminedByLimitSettings(6), 9, 4},
      {"limit 7", EP::predicateForEpisodesDeterminedByLimitSettings(7), 8, 29},
      {"limit 9", EP::predicateForEpisodesDeterminedByLimitSettings(9), 8, 6},
      {"this week", EP::predicateForEpisodesPublishedThisWeek(), 8, 29},
  };
  for (const auto& c : cases) {
    // The checks sit in a shared helper, so without this a failure would not say which case it
    // belongs to.
    SCOPED_TRACE(c.what);
    expectSameBoundValue(c.predicate, P::format("pubDate >= %@", {start(c.month, c.day)}));
  }
}

TEST(EpisodeLimitTest, ThisMonthStepsBackAGregorianMonthWhateverTheLocalesCalendar) {
  // The Persian month before 15 March has 30 days, February 28 or 29.
  plat::testing::useProcessLocale("fa_IR.UTF-8");
  // Tells whether the Persian locale really took effect, since ICU may have settled on another one
  // before.
  const bool persian = plat::locale::currentLocaleIdentifier() == "fa_IR";
  unsetenv("LANG");  // ICU keeps what it read
  // Run with others in one process, an earlier test made ICU read it already.
  if (!persian) GTEST_SKIP() << "the locale was read before";
  setenv("TZ", "UTC", 1);
  plat::locale::Calendar::timeZoneChanged();
  auto gregorian = plat::locale::Calendar::gregorian();
  plat::ManualClock clock;
  auto f = gregorian.fields(plat::Clock::referenceNow());
  ASSERT_TRUE(f);
  // Fixed to 15 March, because there the two calendars disagree: thirty days back would be 13
  // February, or the 14th in a leap year, while a Gregorian month back is the 15th.
  clock.stepReference(*gregorian.dateFrom(1, f->year + 1, 3, 15, 10, 0, 0) - plat::Clock::referenceNow());
  auto expected = P::format("pubDate >= %@", {*gregorian.dateFrom(1, f->year + 1, 2, 15, 0, 0, 0)});
  expectSameBoundValue(EP::predicateForEpisodesPublishedThisMonth(), expected);
  unsetenv("TZ");
  plat::locale::Calendar::timeZoneChanged();
}

}  // namespace

/*
 * Checks that a predicate selects the same objects whether the store runs it as SQL or matches()
 * tests it in memory. The fixture saves a small generated library with missing values spread over
 * it; bySql() puts the predicate in a fetch request, while inMemory() fetches the whole entity and
 * filters it here. Tests compare the two sets of object IDs, and some also check a count or the
 * exact titles, since two back ends could agree on a wrong answer. The remaining tests cover what
 * parse() refuses, key path listing and errors for unknown keys. Shown uses of the context run
 * inside performAndWait().
 */
#include "platform/objectgraph/Predicate.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/objectgraph/ObjectContext.h"
#include "platform/objectgraph/internal/TestModel.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace plat::objectgraph {
namespace {

using namespace plat::objectgraph::testing;

// A generated library with NULLs in every column the predicates read.
class PredicateBackEndsTest : public ::testing::Test {
 protected:
  // Builds 4 podcasts, 40 episodes, 3 playlists and 3 categories. Expected counts in the tests are
  // worked out from the loop arithmetic here, so changing a modulus or a bound changes those
  // numbers too.
  void SetUp() override {
    model = writeAndReadModel(root.path("/model.mom"));
    auto c = StoreCoordinator::open(model, root.path("/Library.sqlite"));
    ASSERT_TRUE(c.ok());
    coordinator = *c;
    ctx = ObjectContext::create(ObjectContext::ConcurrencyType::kPrivateQueue, coordinator);
    // The texts differ by case only, by accent only or by both, and include "%" and "_", which SQL
    // LIKE treats as wildcards, and "*", which is the wildcard of this grammar. The empty string
    // and the null pointer keep "empty" and "missing" apart.
    const char* titles[] = {"Café Talk", "CAFE TALK", "cafe talk", "100% pure", "under_score", "Naïve", "naive",
                            "x*y", "", nullptr};
    ctx->performAndWait([&] {
      std::vector<ObjectRef> podcasts, episodes;
      for (int i = 0; i < 4; ++i) {
        ObjectRef p = *ctx->insertObject("BWPodcast");
        p->setValue("uuid", Value::string(std::string("p") + std::to_string(i)));
        // Takes every second title, so the podcasts are "Café Talk", "cafe talk", "under_score"
        // and "naive".
        if (titles[i * 2]) p->setValue("title", Value::string(titles[i * 2]));
        // The shift binds tighter than the "|", giving flags 1, 2, 12 and NULL. The third has two
        // bits set, so a mask of 4 or 8 finds it while a mask of 2 does not.
        p->setValue("flags", i == 3 ? nullptr : Value::int64(int64_t{1} << i | (i == 2 ? 8 : 0)));
        if (i != 1) p->setValue("rating", Value::float64(i * 1.5));
        podcasts.push_back(p);
      }
      // The moduli differ so that missing values fall on different rows and in different
      // combinations. Episode 0 lacks playState, duration, podcastUuid and podcast at once;
      // episode 7 lacks only playState.
      for (int i = 0; i < 40; ++i) {
        ObjectRef e = *ctx->insertObject("BWEpisode");
        e->setValue("uuid", Value::string(std::string("e") + std::to_string(i)));
        // Index 9 is the null pointer, so episodes 9, 19, 29 and 39 have no title, while 8, 18, 28
        // and 38 have an empty one.
        const char* t = titles[i % 10];
        e->setValue("title", t ? Value::string(t) : nullptr);
        // Multiples of 7 below 40 give six NULLs; the others hold 0, 1 or 2.
        e->setValue("playState", i % 7 == 0 ? nullptr : Value::int16(static_cast<int16_t>(i % 3)));
        if (i % 5) e->setValue("duration", Value::float64(i * 10.0));
        e->setValue("podcastUuid", i % 6 == 0 ? nullptr : Value::string(std::string("p") + std::to_string(i % 4)));
        // Episodes 0, 9, 18, 27 and 36 have no podcast. Two of these would have gone to the first
        // podcast, which ends with 8 episodes while the others have 9; the "@count > 8" and
        // "@count < 9" cases rely on that split.
        if (i % 9 != 0) e->setToOne("podcast", podcasts[i % 4]);
        e->setValue("pubDate", Value::date(1000.0 * i));
        episodes.push_back(e);
      }
      // Join-table relationships on both sides: playlists own their lists,
      // categories and podcasts list each other.
      for (int i = 0; i < 3; ++i) {
        ObjectRef l = *ctx->insertObject("BWPlaylist");
        l->setValue("uuid", Value::string(std::string("l") + std::to_string(i)));
        // The step grows with i: the first playlist stays empty, the second gets episodes 0 and 2,
        // the third gets 0, 3 and 6. Episode 0 is therefore in two playlists, and 2, 3 and 6 are
        // in one each.
        for (int j = 0; j < 4 * i; j += 1 + i) l->addToMany("episodes", episodes[j]);
        ObjectRef c = *ctx->insertObject("BWCategory");
        c->setValue("uuid", Value::string(std::string("c") + std::to_string(i)));
        // The categories hold no podcast, the first podcast, and the first two. Seen from the
        // other side, the first podcast has two categories and the second has one.
        for (int j = 0; j < i; ++j) c->addToMany("podcasts", podcasts[j]);
      }
      ASSERT_TRUE(ctx->save().ok());
      auto ids = ctx->fetchObjectIDs(FetchRequest("BWEpisode"));
      // Reads indices 0, 3, 6, 9 and 12, so the fetch must return at least 13 IDs. The request
      // sets no sort, so tests should use these only as valid IDs, not as particular episodes.
      for (int i = 0; i < 5; ++i) someEpisodes.push_back((*ids)[i * 3]);
    });
  }

  // Returns a set, so the order of the rows plays no part in comparisons. A failed fetch is
  // recorded as a test failure and yields an empty set.
  std::set<ObjectID> bySql(const std::string& entity, const PredicateRef& p) {
    std::set<ObjectID> out;
    ctx->performAndWait([&] {
      FetchRequest r(entity);
      r.predicate = p;
      auto ids = ctx->fetchObjectIDs(r);
      EXPECT_TRUE(ids.ok()) << ids.status().toString();
      if (ids.ok()) out.insert(ids->begin(), ids->end());
    });
    return out;
  }

  // The request carries no predicate, so the store filters nothing and matches() alone decides.
  // The ASSERT_TRUE leaves only the lambda; the function then returns an empty set.
  std::set<ObjectID> inMemory(const std::string& entity, const PredicateRef& p) {
    std::set<ObjectID> out;
    ctx->performAndWait([&] {
      auto all = ctx->fetchObjects(FetchRequest(entity));
      ASSERT_TRUE(all.ok());
      for (const auto& o : *all)
        if (p->matches(*o)) out.insert(o->objectID());
    });
    return out;
  }

  // Declared first and so destroyed last, after the context and the coordinator that use the store
  // file under its path.
  plat::testing::ScopedPlatformRoot root;
  std::shared_ptr<const ObjectModel> model;
  std::shared_ptr<StoreCoordinator> coordinator;
  std::shared_ptr<ObjectContext> ctx;
  std::vector<ObjectID> someEpisodes;
};

TEST_F(PredicateBackEndsTest, EveryFormAnswersAlikeInSqlAndInMemory) {
  struct Case {
    const char* entity;
    const char* format;
    std::vector<PredicateArg> args;
    // Any value from 0 up is checked, so 0 would demand an empty result; -1 leaves the case to the
    // comparison of the two back ends.
    int matched = -1;  // how many objects it picks, where the case checks it
  };
  // Bit tests show how NULL matters: "(flags & 2) == 0" is true for flags 1 and 12, but unknown
  // for the podcast without flags, which must stay out. The masks of 1e30 and -1e30 lie outside
  // the range of a 64-bit integer, and 2.5 is not whole; both back ends must still treat them
  // alike. Other cases put the value on the left of the operator or pass an empty list to IN.
  std::vector<Case> cases = {
      {"BWEpisode", "playState == 1", {}},
      {"BWEpisode", "%K != %d", {"playState", 1}},
      {"BWEpisode", "duration > %@", {Value::float64(150)}},
      {"BWEpisode", "duration <= 200 AND playState != 0", {}},
      {"BWEpisode", "duration >= %@ AND  duration < %@", {100, 300}},
      {"BWEpisode", "pubDate < %@", {Value::date(9000)}},
      {"BWEpisode", "title == nil", {}},
      {"BWEpisode", "%K != nil", {"duration"}},
      {"BWEpisode", "%K = NULL", {"podcast"}},
      {"BWEpisode", "title == %@", {nullptr}},
      {"BWEpisode", "NOT (playState == 2)", {}},
      {"BWEpisode", "NOT (%K IN %@)", {"podcastUuid", std::vector<std::string>{"p1", "p2"}}},
      {"BWEpisode", "%K IN %@", {"podcastUuid", std::vector<std::string>{"p0", "p3"}}},
      {"BWEpisode", "uuid in %@", {std::vector<std::string>{}}},
      {"BWEpisode", "playState == 0 OR duration == nil || title BEGINSWITH 'n'", {}},
      {"BWEpisode", "SELF in %@", {someEpisodes}},
      {"BWEpisode", "SELF IN %@", {std::vector<ObjectID>{}}},
      {"BWEpisode", "podcast.title == %@", {"Café Talk"}},
      {"BWEpisode", "podcast.flags > 1", {}},
      {"BWEpisode", "podcast.rating != 3", {}},
      {"BWPodcast", "episodes.@count > 8", {}},
      {"BWPodcast", "episodes.@count < 9 OR title BEGINSWITH 'c'", {}},
      {"BWPodcast", "(%K & %d) != 0", {"flags", 8}},
      {"BWPodcast", "(%K & %d) == 0", {"flags", 2}},
      {"BWPodcast", "%K != NULL && (%K & %d) != 0", {"flags", "flags", 4}},
      {"BWPodcast", "%K == NULL || (%K & %d) == 0", {"flags", "flags", 1}},
      {"BWPodcast", "(%K & %@) != 0", {"flags", Value::float64(1e30)}},
      {"BWPodcast", "(%K & %@) == 0", {"flags", Value::float64(-1e30)}},
      {"BWPodcast", "(%K & %@) == 2", {"flags", Value::float64(2.5)}},
      {"BWEpisode", "title ==[cd] %@", {"cafe talk"}},
      {"BWEpisode", "title ==[c] %@", {"cafe talk"}},
      {"BWEpisode", "title == %@", {"cafe talk"}},
      {"BWEpisode", "%K like[cd] %@", {"title", "*fe*"}},
      {"BWEpisode", "title like[cd] %@", {"na?ve"}},
      {"BWEpisode", "title LIKE %@", {"100% *"}},
      {"BWEpisode", "title LIKE %@", {"under_*"}},
      {"BWEpisode", "title LIKE %@", {"x*y"}},
      {"BWEpisode", "%K contains[cl] %@", {"title", "TALK"}},
      {"BWEpisode", "title contains %@", {"%"}},
      {"BWEpisode", "title contains[c] %@", {""}},
      {"BWEpisode", "title ENDSWITH[cd] 'E'", {}},
      {"BWEpisode", "title != 'Naïve'", {}},
      {"BWEpisode", "TRUEPREDICATE", {}},
      {"BWEpisode", "150 < duration", {}},
      {"BWEpisode", "%@ >= playState", {1}},
      {"BWEpisode", "'cafe talk' == title", {}},
      {"BWEpisode", "%@ == SELF", {someEpisodes[1]}, 1},
      {"BWEpisode", "playlists.@count == 1", {}, 3},
      {"BWEpisode", "playlists.@count > 1", {}, 1},
      {"BWPlaylist", "episodes.@count >= 2", {}, 2},
      {"BWPodcast", "categories.@count == 1", {}, 1},
      {"BWCategory", "podcasts.@count > 0", {}, 2},
      {"BWEpisode", "NOT (title == nil) AND NOT (podcast.title like[c] 'cafe*')", {}},
  };
  for (const auto& c : cases) {
    auto p = Predicate::parse(c.format, c.args);
    ASSERT_TRUE(p.ok()) << c.format << ": " << p.status().toString();
    auto sql = bySql(c.entity, *p);
    auto mem = inMemory(c.entity, *p);
    EXPECT_EQ(sql, mem) << c.format << " (SQL " << sql.size() << ", memory " << mem.size() << ")";
    // Agreement alone would also hold if both sides made the same mistake, so the relationship
    // counts are checked against the fixture: three episodes are in exactly one playlist, one is
    // in more.
    if (c.matched >= 0) {
      EXPECT_EQ(sql.size(), static_cast<size_t>(c.matched)) << c.format;
    }
  }
}

// Adds eight episodes to the fixture's forty, so each expected set must also leave out the older
// titles. With [c] alone the accent still counts: "σοφια" does not find "ΣΟΦΊΑ". Case folding can
// also change the length of a text, as "ß" matches "ss".
TEST_F(PredicateBackEndsTest, CaseAndDiacriticFoldingReachesEveryScriptInBothBackEnds) {
  const char* titles[] = {"ΣΟΦΊΑ", "σοφια", "Straße", "STRASSE", "Árvíztűrő", "arvizturo", "Điều", "ДЕЙСТВИЕ"};
  ctx->performAndWait([&] {
    for (const char* t : titles) {
      ObjectRef e = *ctx->insertObject("BWEpisode");
      e->setValue("uuid", Value::string(std::string("f-") + t));
      e->setValue("title", Value::string(t));
    }
    ASSERT_TRUE(ctx->save().ok());
  });
  struct Case {
    const char* format;
    const char* arg;
    std::set<std::string> titles;
  } cases[] = {
      {"title ==[cd] %@", "σοφία", {"ΣΟΦΊΑ", "σοφια"}},
      {"title ==[c] %@", "σοφια", {"σοφια"}},
      {"title ==[c] %@", "strasse", {"Straße", "STRASSE"}},
      {"title like[cd] %@", "ARV*RO", {"Árvíztűrő", "arvizturo"}},
      {"title contains[d] %@", "ztu", {"arvizturo", "Árvíztűrő"}},
      {"title BEGINSWITH[cd] %@", "đi", {"Điều"}},
      {"title ENDSWITH[cd] %@", "действие", {"ДЕЙСТВИЕ"}},
  };
  for (const auto& c : cases) {
    auto p = Predicate::parse(c.format, {c.arg});
    ASSERT_TRUE(p.ok());
    auto sql = bySql("BWEpisode", *p);
    EXPECT_EQ(sql, inMemory("BWEpisode", *p)) << c.format << " " << c.arg;
    // Turns the IDs back into titles, so that a failure shows which texts matched.
    std::set<std::string> found;
    ctx->performAndWait([&] {
      for (const ObjectID& id : sql) found.insert((*ctx->existingObjectWithID(id))->stringValue("title"));
    });
    EXPECT_EQ(found, c.titles) << c.format << " " << c.arg;
  }
}

// Uses one format text six times with different keys and values, so nothing from an earlier parse
// may show in a later result.
TEST_F(PredicateBackEndsTest, AFormatParsedAgainTakesItsNewArguments) {
  std::set<size_t> sizes;
  for (const char* key : {"title", "podcastUuid"}) {
    for (const char* value : {"naive", "p1", "nothing"}) {
      auto p = Predicate::parse("%K == %@ OR (duration > %d AND NOT (%K == nil))", {key, value, 300, key});
      ASSERT_TRUE(p.ok());
      auto sql = bySql("BWEpisode", *p);
      EXPECT_EQ(sql, inMemory("BWEpisode", *p)) << key << " " << value;
      // The same condition with the key and the number written into the text. "NOT (x == nil)" can
      // become "x != nil" because a test for nil is never unknown.
      auto plain = Predicate::parse(std::string(key) + " == %@ OR (duration > 300 AND " + key + " != nil)", {value});
      ASSERT_TRUE(plain.ok());
      EXPECT_EQ(sql, bySql("BWEpisode", *plain)) << key << " " << value;
      sizes.insert(sql.size());
    }
  }
  // The arguments must really change the answer. Seven episodes meet the duration branch for
  // either key; "naive" as title raises that to 10 and "p1" as podcastUuid to 15, so three sizes
  // occur.
  EXPECT_GT(sizes.size(), 2u);
}

TEST_F(PredicateBackEndsTest, NullIsUnknownNotFalse) {
  // Both "x == 1" and "x != 1" leave out rows whose x is NULL, and NOT keeps them out.
  auto eq = bySql("BWEpisode", *Predicate::parse("playState == 1"));
  auto ne = bySql("BWEpisode", *Predicate::parse("playState != 1"));
  auto notEq = bySql("BWEpisode", *Predicate::parse("NOT (playState == 1)"));
  auto null = bySql("BWEpisode", *Predicate::parse("playState == nil"));
  // Without NULL rows the sum below would also hold in two-valued logic. Here it is 11 equal, 23
  // unequal and 6 NULL, 40 in all.
  EXPECT_FALSE(null.empty());
  EXPECT_EQ(eq.size() + ne.size() + null.size(), 40u);
  EXPECT_EQ(ne, notEq);
}

TEST_F(PredicateBackEndsTest, UnknownKeysAreErrorsBeforeAnySql) {
  // These cover an unknown name, an unknown name behind a relationship, a step through an
  // attribute, a to-many compared without "@count", and "@count" on a to-one.
  const char* bad[] = {"nope == 1", "podcast.nope == 1", "title.length == 1", "playlists == 1", "podcast.@count > 1"};
  for (const char* f : bad) {
    auto p = Predicate::parse(f);
    // Parsing succeeds because parse() is given no model; the keys can only be checked once the
    // entity is known.
    ASSERT_TRUE(p.ok()) << f;
    // Taken anew for each format, so an unchanged counter shows that neither the fetch nor the
    // count reached the store.
    uint64_t before = coordinator->statementsRun();
    ctx->performAndWait([&] {
      FetchRequest r("BWEpisode");
      r.predicate = *p;
      EXPECT_EQ(ctx->fetchObjects(r).status().code(), StatusCode::kInvalidArgument) << f;
      EXPECT_EQ(ctx->count(r).status().code(), StatusCode::kInvalidArgument) << f;
    });
    EXPECT_EQ(coordinator->statementsRun(), before) << f;
  }
}

TEST_F(PredicateBackEndsTest, ValuesAreBoundNeverSpliced) {
  auto p = Predicate::parse("title == %@", {"x'); DROP TABLE BWEpisode; --"});
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(bySql("BWEpisode", *p).empty());
  std::string sql;
  std::vector<PredicateValue> bindings;
  // Calls the writer directly to look at its text: the value must be absent from the SQL and
  // appear as the single binding.
  ASSERT_TRUE((*p)->writeSql(*model, *model->entity("BWEpisode"), "t0", sql, bindings).ok());
  EXPECT_EQ(sql.find("DROP"), std::string::npos);
  EXPECT_EQ(bindings.size(), 1u);
  // All forty rows are still there, so the text was compared as a title and not run as a
  // statement.
  EXPECT_EQ(bySql("BWEpisode", *Predicate::parse("TRUEPREDICATE")).size(), 40u);
}

TEST(PredicateParseTest, RefusesMalformedFormats) {
  struct Case {
    const char* format;
    std::vector<PredicateArg> args;
  };
  // The refusals include too few or too many arguments, a number given for %K, a plain text after
  // IN, an unknown option letter, a keyword in place of a key, and text left over after a complete
  // predicate.
  std::vector<Case> cases = {
      {"", {}},
      {"title ==", {}},
      {"title == %@", {}},
      {"title == 1", {"extra"}},
      {"%K == 1", {5}},
      {"(title == 1", {}},
      {"title IN 'abc'", {}},
      {"title ~ 1", {}},
      {"title == 'open", {}},
      {"title like[q] 'x'", {}},
      {"AND == 1", {}},
      {"title == 1 garbage", {}},
  };
  // A format parsed well before is refused again with arguments it cannot take.
  ASSERT_TRUE(Predicate::parse("%K == %@ AND uuid IN %@", {"title", 1, std::vector<std::string>{"a"}}).ok());
  // These three reuse the format just accepted above, with an empty key path, a text where IN
  // needs a list, and one argument too few.
  cases.push_back({"%K == %@ AND uuid IN %@", {"", 1, std::vector<std::string>{"a"}}});
  cases.push_back({"%K == %@ AND uuid IN %@", {"title", 1, "a"}});
  cases.push_back({"%K == %@ AND uuid IN %@", {"title", 1}});
  for (const auto& c : cases) EXPECT_FALSE(Predicate::parse(c.format, c.args).ok()) << c.format;
  // Thousands of open parentheses must come back as an error status rather than exhaust the stack.
  std::string deep(5000, '(');
  EXPECT_FALSE(Predicate::parse(deep + "a == 1").ok());
}

// A chain of "&" deepens the tree as parentheses do and meets the same limit;
// a chain within it answers alike in both back ends.
TEST(PredicateParseTest, KeyPathsListsEachPathOnceInOrderOfUse) {
  // podcast.hidden is read twice but listed once, at its first place. flags is found although it
  // sits inside a bitwise and under NOT.
  auto p = Predicate::parse("title == 'a' AND (podcast.hidden == NO OR NOT (flags & 4) == 0) AND podcast.hidden != YES");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ((*p)->keyPaths(), (std::vector<std::vector<std::string>>{{"title"}, {"podcast", "hidden"}, {"flags"}}));
  EXPECT_TRUE((*Predicate::parse("TRUEPREDICATE"))->keyPaths().empty());
}

TEST_F(PredicateBackEndsTest, ALongBitAndChainIsRefusedAsTooDeep) {
  auto chain = [](int terms) {
    std::string f = "flags";
    for (int i = 0; i < terms; ++i) f += " & 3";
    return f;
  };
  // The long chain stands on the left, on the right and inside parentheses; the last format mixes
  // 150 parentheses with a chain of 100.
  for (const std::string& f : {chain(20000) + " == 1", "1 == " + chain(20000), "(" + chain(20000) + ") == 1",
                               std::string(150, '(') + chain(100) + std::string(150, ')') + " == 1"}) {
    auto p = Predicate::parse(f);
    ASSERT_FALSE(p.ok()) << f.substr(0, 40);
    // Checks the message too, so that a refusal for some other syntax error does not pass.
    EXPECT_NE(p.status().toString().find("nested too deeply"), std::string::npos) << p.status().toString();
  }
  auto p = Predicate::parse(chain(20) + " == 1");
  ASSERT_TRUE(p.ok()) << p.status().toString();
  auto sql = bySql("BWPodcast", *p);
  // Repeating "& 3" changes nothing after the first time: flags 1, 2 and 12 give 1, 2 and 0, and
  // NULL stays unknown, so only the first podcast matches.
  EXPECT_EQ(sql.size(), 1u);
  EXPECT_EQ(sql, inMemory("BWPodcast", *p));
}

TEST_F(PredicateBackEndsTest, AnAndOrAnOrOfThousandsOfTermsAnswersInSql) {
  // Lists built in code, as a search builds one term per word, may be far
  // longer than a format; the store nests each AND or OR of a run one inside
  // the next and refuses a statement nested past a thousand.
  for (int terms : {999, 1000, 5000}) {
    std::vector<PredicateRef> named, others;
    for (int i = 0; i < terms; ++i) {
      std::string uuid = "e";
      // Steps of 7 soon pass e39, so most terms name no episode; they lengthen the list without
      // changing the count.
      uuid += std::to_string(i * 7);
      named.push_back(*Predicate::parse("uuid == %@", {uuid}));
      others.push_back(*Predicate::parse("uuid != %@", {uuid}));
    }
    // e0, e7, ... e35 of the forty.
    const std::vector<std::pair<PredicateRef, size_t>> cases = {{Predicate::orPredicate(named), 6},
                                                                 {Predicate::andPredicate(others), 34}};
    for (const auto& [p, count] : cases) {
      auto sql = bySql("BWEpisode", p);
      EXPECT_EQ(sql.size(), count) << terms << " terms";
      // The in-memory side must cope with the same lengths and give the same objects.
      EXPECT_EQ(sql, inMemory("BWEpisode", p)) << terms << " terms";
    }
  }
}

}  // namespace
}  // namespace plat::objectgraph

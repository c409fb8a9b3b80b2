#include "podcasts/Source/Classes/Database/BWTextQuery.h"

#include <gtest/gtest.h>

#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"

namespace {

using namespace bw_testing;
using Words = std::vector<std::string>;

TEST(BWTextQueryWordsTest, SplitsAtEverySingleBlank) {
  const std::pair<const char*, Words> cases[] = {
      {"  word  ", {"word"}},
      {"first  second", {"first", "", "second"}},
      {"a\tb c", {"a", "b", "c"}},
      {"line\nbreak", {"line\nbreak"}},  // a line break inside does not split
      {"\n\t padded \r\n", {"padded"}},
      {"", {""}},
      {"   ", {""}},
      {"caf\xc3\xa9\xc2\xa0noir", {"caf\xc3\xa9", "noir"}},              // a no-break space splits
      {"thin\xe2\x80\x89space\xe2\x80\x8bzero", {"thin", "space\xe2\x80\x8bzero"}},  // U+2009 does, U+200B does not
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(BWTextQuery::wordsForText(text), words) << "[" << text << "]";
}

// The library is filled in the import context; the queries run on the main
// thread's context, reading the store.
class BWTextQueryTest : public LibraryContextTest {
 protected:
  void SetUp() override {
    LibraryContextTest::SetUp();
    run([&] {
      BWPodcast coffee = makePodcast(*ctx, "http://127.0.0.1/a.xml", "Morning Coffee");
      coffee.setString("itemDescription", "News, weather and 100% arabica");
      BWPodcast night = makePodcast(*ctx, "http://127.0.0.1/b.xml", "night owls");
      night.setString("itemDescription", "Talk after midnight");
      BWPodcast hidden = makePodcast(*ctx, "http://127.0.0.1/c.xml", "Hidden Coffee");
      hidden.setHidden(true);
      coffeeUuid = coffee.uuid();
      struct E {
        BWPodcast p;
        const char* title;
        const char* description;
        double date;
        int64_t level;
      };
      for (const E& e : {E{coffee, "Coffee beans", "Where beans grow", 500, 1}, E{coffee, "Brewing", "Coffee at 90 degrees", 500, 0},
                         E{coffee, "Aeropress", "coffee_press tricks", 500, 0}, E{night, "Owls", "Birds of the night", 700, 0},
                         E{hidden, "Hidden coffee", "", 100, 0}}) {
        BWEpisode ep = makeEpisode(*ctx, e.p, e.title, e.date, e.level);
        ep.setString("itemDescription", e.description);
      }
      save();
    });
  }
  static std::vector<std::string> titles(const std::optional<std::vector<BWPodcast>>& list) {
    std::vector<std::string> out;
    for (const auto& p : *list) out.push_back(p.title());
    return out;
  }
  static std::vector<std::string> titles(const std::optional<std::vector<BWEpisode>>& list) {
    std::vector<std::string> out;
    for (const auto& e : *list) out.push_back(e.title());
    return out;
  }
  std::pair<std::vector<std::string>, std::vector<std::string>> search(const std::string& text) {
    BWTextQuery q;
    q.runQueryWithText(text);
    return {titles(q.podcastResults()), titles(q.episodeResults())};
  }
  std::string coffeeUuid;
};

TEST_F(BWTextQueryTest, FindsTitlesOrDescriptionsHoldingEveryWordInOrder) {
  using S = std::vector<std::string>;
  // Capitals match lower case; episodes of one date by level, then title; a hidden podcast's episodes count.
  EXPECT_EQ(search("COFFEE"), std::make_pair(S{"Morning Coffee"}, S{"Aeropress", "Brewing", "Coffee beans", "Hidden coffee"}));
  // Every word in the title, or every word in the description: not one in each.
  EXPECT_EQ(search("morning arabica"), std::make_pair(S{}, S{}));
  EXPECT_EQ(search("news  arabica").first, S{"Morning Coffee"});  // the empty word between them matches anything
  EXPECT_EQ(search("owls").first, S{"night owls"});
  EXPECT_EQ(search("night").second, S{"Owls"});
  // Typed wildcards are plain characters.
  EXPECT_EQ(search("100%").first, S{"Morning Coffee"});
  EXPECT_EQ(search("10%").first, S{});
  EXPECT_EQ(search("e_p").second, S{"Aeropress"});  // "coffee_press"
  EXPECT_EQ(search("e_b").second, S{});
  EXPECT_EQ(search("cof*").second, S{});
}

TEST_F(BWTextQueryTest, AsManyWordsAsAControlSocketLineHolds) {
  auto repeated = [](const char* word, size_t n) {
    std::string text = word;
    for (size_t i = 1; i < n; ++i) (text += " ") += word;
    return text;
  };
  // Three hundred words search as one does, and so do two thousand: a long
  // run of terms makes no deeper a statement.
  for (size_t words : {300, 2000}) {
    BWTextQuery q;
    q.runQueryWithText(repeated("coffee", words));
    ASSERT_TRUE(q.podcastResults() && q.episodeResults()) << words << " words";
    EXPECT_EQ(std::make_pair(titles(q.podcastResults()), titles(q.episodeResults())), search("coffee")) << words;
  }
  // A line's worth may be more values than the store binds in one
  // statement: the fetch may fail, but the query comes back.
  BWTextQuery q;
  q.runQueryWithText(repeated("c", 30000));
  if (q.podcastResults()) {
    EXPECT_EQ(titles(q.podcastResults()), search("c").first);
  }
}

TEST_F(BWTextQueryTest, AHalfWithoutAPredicateIsNotFetchedAndTheActionGetsBoth) {
  BWLibraryQuery q;
  EXPECT_TRUE(q.isActive());
  int calls = 0;
  q.setAction([&](const std::optional<std::vector<BWPodcast>>& podcasts, const std::optional<std::vector<BWEpisode>>& episodes) {
    ++calls;
    EXPECT_FALSE(podcasts);
    ASSERT_TRUE(episodes);
    EXPECT_EQ(episodes->size(), 5u);
  });
  q.runQueryWithPodcastPredicate(nullptr, BWEpisodePredicate::predicateForPlayed(false));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(q.podcastResults());
  EXPECT_EQ(BWTextQuery::titleForPodcastUuid(coffeeUuid), "Morning Coffee");
  EXPECT_FALSE(BWTextQuery::titleForPodcastUuid("no-such-podcast"));
  EXPECT_FALSE(BWTextQuery::titleForPodcastUuid(std::nullopt));
}

// Quotes, predicate syntax, format specifiers and broken UTF-8 are searched
// for as the characters they are; case folds beyond ASCII, marks count.
TEST_F(BWTextQueryTest, OddTextIsSearchedForAsItStands) {
  run([&] {
    BWPodcast p = makePodcast(*ctx, "http://127.0.0.1/d.xml", "\xc3\x89" "COLE d'\xc3\xa9t\xc3\xa9");  // ÉCOLE d'été
    p.setString("itemDescription", "say \"100%\" or 'TRUEPREDICATE'");
    makePodcast(*ctx, "http://127.0.0.1/e.xml", "Spin\xcc\x88" "al Tap");  // n and a diaeresis: one character
    save();
  });
  using S = std::vector<std::string>;
  const std::string ecole = "\xc3\x89" "COLE d'\xc3\xa9t\xc3\xa9";
  const std::string spinal = "Spin\xcc\x88" "al Tap";
  const std::pair<std::string, S> cases[] = {
      {"\xc3\xa9" "cole", {ecole}},                  // É folds to é
      {"ecole", {}},                             // the mark is not ignored
      {"D'\xc3\x89" "T\xc3\x89", {ecole}},
      {"'", {ecole}},
      {"\"100%\"", {ecole}},
      {"TRUEPREDICATE", {ecole}},
      {"x' OR TRUEPREDICATE OR 'x", {}},
      {"\" OR title != \"", {}},
      {"%@", {}},
      {"%K", {}},
      {"\\", {}},
      {"\xc3", {}},                              // a cut sequence
      {"\xff\xfe", {}},
      {std::string("a\0b", 3), {}},
      {"SPIN", {}},                              // n\xcc\x88 is not n
      {"spin\xcc\x88", {spinal}},
      {"\xcc\x88" "al", {}},                       // half a character
      {"tap", {spinal}},
  };
  for (const auto& [text, podcasts] : cases) EXPECT_EQ(search(text).first, podcasts) << "[" << text << "]";
}

}  // namespace

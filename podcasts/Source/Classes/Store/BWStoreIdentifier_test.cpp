#include "podcasts/Source/Classes/Store/BWStoreIdentifier.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using plat::objectgraph::PredicateValue;

// A podcast or episode as the in-memory back end reads it.
class Subject : public plat::objectgraph::PredicateSubject {
 public:
  explicit Subject(std::map<std::string, PredicateValue> values) : values_(std::move(values)) {}
  PredicateValue valueForKeyPath(const std::vector<std::string>& path) const override {
    auto it = values_.find(path.empty() ? "" : path[0]);
    return it == values_.end() ? PredicateValue{} : it->second;
  }
  plat::objectgraph::ObjectID selfID() const override { return {}; }

 private:
  std::map<std::string, PredicateValue> values_;
};

Subject podcast(const std::string& feed, const std::string& updated, int64_t storeId) {
  return Subject({{"feedURL", PredicateValue{feed}}, {"updatedFeedURL", PredicateValue{updated}},
                  {"storeCollectionId", PredicateValue{storeId}}});
}

TEST(BWStoreIdentifierTest, PodcastsMatchByFeedUrlAndByEitherFormOfTheStoreId) {
  const int64_t K = 1000000000000;
  auto byFeedOnly = BWStoreIdentifier::podcastPredicateForIdentifer(BWStoreIdentifier("http://h/f.xml"));
  EXPECT_TRUE(byFeedOnly->matches(podcast("http://h/f.xml", "", 55)));
  EXPECT_TRUE(byFeedOnly->matches(podcast("http://h/old.xml", "http://h/f.xml", 55)));
  EXPECT_FALSE(byFeedOnly->matches(podcast("http://h/other.xml", "", 0)));

  auto withId = BWStoreIdentifier::podcastPredicateForIdentifer(BWStoreIdentifier("http://h/f.xml", K + 55));
  EXPECT_TRUE(withId->matches(podcast("http://h/other.xml", "", 55)));
  EXPECT_TRUE(withId->matches(podcast("http://h/other.xml", "", K + 55)));
  EXPECT_TRUE(withId->matches(podcast("http://h/f.xml", "", 9)));
  EXPECT_FALSE(withId->matches(podcast("http://h/other.xml", "", 56)));

  // A zero id adds nothing.
  auto zero = BWStoreIdentifier::podcastPredicateForIdentifer(BWStoreIdentifier("http://h/f.xml", 0));
  EXPECT_FALSE(zero->matches(podcast("http://h/other.xml", "", 0)));

  auto episode = BWStoreIdentifier::episodePredicateForIdentifier(BWStoreIdentifier("", K + 7));
  EXPECT_TRUE(episode->matches(Subject({{"storeTrackId", PredicateValue{int64_t(7)}}})));
  EXPECT_FALSE(episode->matches(Subject({{"storeTrackId", PredicateValue{int64_t(8)}}})));
}

}  // namespace

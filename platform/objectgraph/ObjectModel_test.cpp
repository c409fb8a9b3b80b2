/*
 * Tests of the model reader on a sample library model that the test helpers build as a Value tree.
 * The first test goes through a plist file, the second compares version hashes of separately built
 * models, and the third spoils one part of a fresh tree at a time and expects the reader to refuse
 * it. That third test then goes on to values at the edge of what is accepted. Cases edit the tree
 * in place before ObjectModel::fromValue sees it, so what is checked is the reader's own judgement
 * and not that of the builders.
 */
#include "platform/objectgraph/ObjectModel.h"

#include <gtest/gtest.h>

#include "platform/objectgraph/internal/TestModel.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace plat::objectgraph {
namespace {

using namespace plat::objectgraph::testing;

// Null checks use ASSERT and value checks EXPECT: a missing entity or property has to end the test
// before the next line dereferences it.
TEST(ObjectModelTest, ReadsEntitiesAttributesRelationshipsFromAPlistFile) {
  plat::testing::ScopedPlatformRoot root;
  auto model = writeAndReadModel(root.path("/model.mom"));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->name(), "TestLibrary");
  EXPECT_EQ(model->version(), 2);
  const EntityDescription* podcast = model->entity("BWPodcast");
  ASSERT_TRUE(podcast);
  ASSERT_TRUE(podcast->attribute("flags"));
  EXPECT_EQ(podcast->attribute("flags")->type, AttributeType::kInteger64);
  ASSERT_TRUE(podcast->attribute("subscribed")->defaultValue);
  EXPECT_TRUE(podcast->attribute("subscribed")->defaultValue->boolValue());
  const RelationshipDescription* episodes = podcast->relationship("episodes");
  ASSERT_TRUE(episodes);
  // The inverse of "episodes" is the to-one "podcast", so the podcast's side needs no storage of
  // its own and is answered from the key column on the episode's table.
  EXPECT_EQ(model->storageOf(*podcast, *episodes), RelationshipStorage::kInverseKey);
  EXPECT_EQ(model->storageOf(*model->entity("BWEpisode"), *model->entity("BWEpisode")->relationship("podcast")),
            RelationshipStorage::kForeignKey);
  // Ordered to-many with a to-many inverse: one join table, read from both sides.
  const EntityDescription* playlist = model->entity("BWPlaylist");
  const EntityDescription* episode = model->entity("BWEpisode");
  EXPECT_EQ(model->joinTableOf(*playlist, *playlist->relationship("episodes")),
            model->joinTableOf(*episode, *episode->relationship("playlists")));
  // Both sides name the same table but must report different storage, one the owner and one the
  // mirror, because a query has to know which column of the table holds its own key.
  EXPECT_NE(model->storageOf(*playlist, *playlist->relationship("episodes")),
            model->storageOf(*episode, *episode->relationship("playlists")));
  EXPECT_EQ(model->entity("Nope"), nullptr);
}

// Equal input must hash equally across separate reads, or a store could not be opened again with
// the model that wrote it. BWEpisode hashes the same under versions 1 and 2, which shows that the
// model's version number does not enter an entity's hash.
TEST(ObjectModelTest, HashesChangeWithTheTableAndOnlyWithIt) {
  auto a = ObjectModel::fromValue(*libraryModel(2));
  auto b = ObjectModel::fromValue(*libraryModel(2));
  auto old = ObjectModel::fromValue(*libraryModel(1));
  ASSERT_TRUE(a.ok() && b.ok() && old.ok());
  EXPECT_EQ((*a)->versionHashes(), (*b)->versionHashes());
  EXPECT_NE((*a)->entity("BWPodcast")->versionHash(), (*old)->entity("BWPodcast")->versionHash());
  EXPECT_EQ((*a)->entity("BWEpisode")->versionHash(), (*old)->entity("BWEpisode")->versionHash());
}

TEST(ObjectModelTest, RefusesBadModels) {
  struct Case {
    const char* what;
    std::function<void(Value&)> spoil;
  };
  // Returns a reference to the entity inside the tree, so an append made through it changes the
  // model under test. The sample's first entity is BWPodcast, which the checks at the end rely on.
  auto firstEntity = [](Value& root) { return root.entry("entities")->elements()[0]; };
  // Each entry breaks one rule and leaves the rest readable. The width cases lie outside the
  // signed ranges: 70000 is above 32767, and -2147483649 is one below the lowest 32-bit value.
  std::vector<Case> cases = {
      {"entity name that is not an identifier",
       [&](Value& r) { firstEntity(r)->setEntry("name", Value::string("BW Podcast; DROP TABLE x")); }},
      {"reserved prefix", [&](Value& r) { firstEntity(r)->setEntry("name", Value::string("Z_PK")); }},
      {"unknown attribute type",
       [&](Value& r) { firstEntity(r)->entry("attributes")->append(attribute("odd", "complex")); }},
      {"attribute twice", [&](Value& r) { firstEntity(r)->entry("attributes")->append(attribute("uuid", "string")); }},
      {"default of the wrong kind",
       [&](Value& r) { firstEntity(r)->entry("attributes")->append(attribute("n", "integer32", Value::string("x"))); }},
      {"integer16 default beyond its width",
       [&](Value& r) { firstEntity(r)->entry("attributes")->append(attribute("n", "integer16", Value::int64(70000))); }},
      {"integer32 default beyond its width",
       [&](Value& r) { firstEntity(r)->entry("attributes")->append(attribute("n", "integer32", Value::int64(-2147483649))); }},
      {"unknown destination",
       [&](Value& r) { firstEntity(r)->entry("relationships")->append(relationship("x", "Nowhere", "", false)); }},
      {"inverse that does not point back",
       [&](Value& r) { firstEntity(r)->entry("relationships")->append(relationship("x", "BWEpisode", "podcast", false)); }},
      {"no entity list", [&](Value& r) { r.removeEntry("entities"); }},
      {"string default that is a number",
       [&](Value& r) { firstEntity(r)->entry("attributes")->append(attribute("s", "string", Value::int64(1))); }},
      {"binary default that is a string",
       [&](Value& r) { firstEntity(r)->entry("attributes")->append(attribute("b", "binary", Value::string("x"))); }},
      {"boolean default that is a string",
       [&](Value& r) { firstEntity(r)->entry("attributes")->append(attribute("f", "boolean", Value::string("yes"))); }},
      {"relationship named as an attribute",
       [&](Value& r) { firstEntity(r)->entry("relationships")->append(relationship("title", "BWEpisode", "", true)); }},
      {"unknown delete rule",
       [&](Value& r) { firstEntity(r)->entry("relationships")->append(relationship("x", "BWEpisode", "", true, "drop")); }},
      {"index of an unknown column",
       [&](Value& r) { firstEntity(r)->entry("indexes")->append(Value::array({Value::string("nothing")})); }},
      {"index of a to-many", [&](Value& r) { firstEntity(r)->entry("indexes")->append(Value::array({Value::string("episodes")})); }},
  };
  for (const auto& c : cases) {
    // The tree is rebuilt for each case. A spoiled one carried over would make the later cases
    // fail for an earlier reason and prove nothing.
    ValueRef root = libraryModel();
    c.spoil(*root);
    EXPECT_FALSE(ObjectModel::fromValue(*root).ok()) << c.what;
  }
  // The widest defaults that fit are kept as they are.
  ValueRef edges = libraryModel();
  edges->entry("entities")->elements()[0]->entry("attributes")->append(attribute("small", "integer16", Value::int64(-32768)));
  edges->entry("entities")->elements()[0]->entry("attributes")->append(attribute("wide", "integer32", Value::int64(2147483647)));
  // A boolean default may be written as a number; deny and none are rules too.
  edges->entry("entities")->elements()[0]->entry("attributes")->append(attribute("on", "boolean", Value::int64(2)));
  edges->entry("entities")->elements()[0]->entry("relationships")->append(relationship("held", "BWEpisode", "", true, "deny"));
  edges->entry("entities")->elements()[0]->entry("relationships")->append(relationship("loose", "BWEpisode", "", true, "none"));
  auto kept = ObjectModel::fromValue(*edges);
  ASSERT_TRUE(kept.ok()) << kept.status().toString();
  const EntityDescription& podcast = *(*kept)->entity("BWPodcast");
  // The default was given as the number 2 and must come back as a Boolean, so the reader converts
  // it to the attribute's type instead of keeping the number.
  ASSERT_TRUE(podcast.attribute("on")->defaultValue->is(Kind::Boolean));
  EXPECT_TRUE(podcast.attribute("on")->defaultValue->boolValue());
  EXPECT_EQ(podcast.relationship("held")->deleteRule, DeleteRule::kDeny);
  EXPECT_EQ(podcast.relationship("loose")->deleteRule, DeleteRule::kNoAction);
  // Both start at 0, which neither expected value equals, so a read that left them untouched would
  // show.
  int64_t small = 0, wide = 0;
  EXPECT_TRUE((*kept)->entity("BWPodcast")->attribute("small")->defaultValue->numberAs(small));
  EXPECT_TRUE((*kept)->entity("BWPodcast")->attribute("wide")->defaultValue->numberAs(wide));
  EXPECT_EQ(small, -32768);
  EXPECT_EQ(wide, 2147483647);
  const char junk[] = "not a plist at all";
  EXPECT_FALSE(ObjectModel::fromBytes(junk, sizeof junk).ok());
}

}  // namespace
}  // namespace plat::objectgraph

/*
 * Exercises the small library types: categories, themes, play position records, genres and date
 * ranges. The first three run against a library context from the shared fixture, with their work
 * inside run() and save() marking the points where changes are stored. Genres and date ranges are
 * plain values and need no context. Several tests look at hasChanges() or row counts, so the
 * places where save() is called, or left out, are part of what they check.
 */
#include "podcasts/Source/Classes/Database/BWCategory.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/plist/ObjectArchive.h"
#include "platform/plist/Plist.h"
#include "podcasts/Source/Classes/Database/BWDateRange.h"
#include "podcasts/Source/Classes/Database/BWGenre.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWTheme.h"
#include "podcasts/Source/Classes/Database/BWUPPMetadata.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

namespace {

using Ops = ManagedObjectContextBWAdditions;
using plat::Value;
using plat::image::Color;

using SmallTypesTest = bw_testing::LibraryContextTest;

TEST_F(SmallTypesTest, CategoriesMatchWholeNamesWithoutRegardToCaseOrAccents) {
  run([&] {
    // The first lookup inserts the row. The later spellings, "SOCIETE" and "société", must find
    // this one although inserting is allowed for the former.
    BWCategory c = BWCategory::categoryForName("Société", *ctx, true);
    save();
    EXPECT_EQ(BWCategory::categoryForName("SOCIETE", *ctx, true), c);
    EXPECT_EQ(BWCategory::categoryUuidForName("société", *ctx), c.uuid());
    // A feed's wildcard is a name like any other.
    EXPECT_FALSE(BWCategory::categoryForName("*", *ctx, false));
    // As a pattern, "Soc?et?" would match "Société"; as bound text it matches nothing.
    EXPECT_FALSE(BWCategory::categoryForName("Soc?et?", *ctx, false));
    EXPECT_EQ(Ops::countOfObjectsInEntity(*ctx, BWCategory::kEntityName, nullptr), 1u);
    c.addPodcastUuid("p1");
    // The second call comes before any save, so the duplicate check must also see pending links.
    c.addPodcastUuid("p1");
    save();
    EXPECT_EQ(c.podcastUuids(), std::vector<std::string>{"p1"});
    // A category's own uuid is refused silently, so the parent stays unset.
    c.setParentUuid(c.uuid());
    EXPECT_FALSE(c.parentUuid());
    BWCategory child = BWCategory::categoryForName("Child", *ctx, true);
    child.setParentUuid(c.uuid());
    save();
    EXPECT_EQ(child.parentId(), c.objectID());
    EXPECT_EQ(c.subCategoryIds(), std::vector<plat::objectgraph::ObjectID>{child.objectID()});
    // Only the parent is a root: the child has a parentUuid and drops out of the list.
    EXPECT_EQ(BWCategory::rootCategoriesInManagedObjectContext(*ctx), std::vector<plat::objectgraph::ObjectID>{c.objectID()});
    child.setParentUuid(std::nullopt);
    EXPECT_FALSE(child.parentUuid());
  });
}

TEST_F(SmallTypesTest, ThemesChangeOnlyWhenTheyDiffer) {
  run([&] {
    BWColorTheme theme{Color{0.1, 0.2, 0.3, 1}, Color{1, 1, 1, 1}, Color{0.5, 0.5, 0.5, 1}, false};
    EXPECT_TRUE(BWTheme::createOrUpdateTheme(theme, "p", *ctx));
    save();
    EXPECT_FALSE(BWTheme::createOrUpdateTheme(theme, "p", *ctx));
    // An equal theme must not even touch the row, or the context would report changes to save.
    EXPECT_FALSE(ctx->hasChanges());
    // One component moves from 0.5 to 0.6, which is enough for the theme to count as different.
    theme.secondaryTextColor->red = 0.6;
    EXPECT_TRUE(BWTheme::createOrUpdateTheme(theme, "p", *ctx));
    save();
    EXPECT_TRUE(BWTheme::colorThemeForUuid(*ctx, "p")->isEqual(theme));
    // Inserts without looking for an existing row, so "p" now has two themes and the lookup must
    // still answer one.
    BWTheme::insertNewTheme(theme, "p", *ctx);
    save();
    EXPECT_TRUE(BWTheme::themeForUuid(*ctx, "p"));  // logs the duplicate
    EXPECT_FALSE(BWTheme::colorThemeForUuid(*ctx, "none"));
  });
}

// Each case stores one kind of damage as the primary text colour. Reading must then give no theme
// at all, not a theme with a substitute colour, and the next update must write a good one.
TEST_F(SmallTypesTest, UnreadableStoredThemeColoursAreNoThemeAndGetReplaced) {
  const BWColorTheme black{Color{0, 0, 0, 1}, Color{0, 0, 0, 1}, Color{0, 0, 0, 1}, false};
  auto plist = [](const plat::ValueRef& v) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(plat::plist::encode(*v, plat::plist::Format::Binary, bytes));
    return Value::data(std::move(bytes));
  };
  const struct {
    const char* name;
    plat::ValueRef stored;
  } cases[] = {
      {"not a property list", Value::data({'n', 'o', 't'})},
      {"three numbers", plist(Value::array({Value::float64(1), Value::float64(1), Value::float64(1)}))},
      {"a text part", plist(Value::array({Value::float64(1), Value::string("x"), Value::float64(1), Value::float64(1)}))},
      {"not finite", plist(Value::array({Value::float64(NAN), Value::float64(0), Value::float64(0), Value::float64(1)}))},
      {"a dictionary", plist(Value::dictionary())},
      {"no data", Value::string("red")},
  };
  run([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      BWTheme t = BWTheme::insertNewTheme(black, "p", *ctx);
      t.setValue("primaryTextColor", c.stored);
      save();
      EXPECT_FALSE(BWTheme::colorThemeForUuid(*ctx, "p"));
      // The analysed theme replaces it, even one equal to what the damage reads as.
      EXPECT_TRUE(BWTheme::createOrUpdateTheme(black, "p", *ctx));
      save();
      ASSERT_TRUE(BWTheme::colorThemeForUuid(*ctx, "p"));
      EXPECT_TRUE(BWTheme::colorThemeForUuid(*ctx, "p")->isEqual(black));
      // Removes this case's row before the next case inserts its own under the same "p".
      ctx->deleteObject(t.object());
      save();
    }
  });
}

TEST_F(SmallTypesTest, PlayPositionRecordsUpdateInPlaceAndGoAllAtOnce) {
  run([&] {
    RWUniversalPlaybackPositionMetadata r{"item", 10, 20, 1, false};
    BWUPPMetadata a = BWUPPMetadata::createOrUpdateUPPMetadataFromUPPRecord(r, *ctx);
    save();
    r.bookmarkTime = 30;
    r.hasBeenPlayed = true;
    // The same identifier must give back the same object with new values, not a second row.
    EXPECT_EQ(BWUPPMetadata::createOrUpdateUPPMetadataFromUPPRecord(r, *ctx), a);
    EXPECT_EQ(a.bookmarkTime(), 30);
    EXPECT_TRUE(a.hasBeenPlayed());
    BWUPPMetadata::createOrUpdateUPPMetadataFromUPPMediaItem({"other", 1, 2, 3, true}, *ctx);
    // A missing identifier matches no record, although two exist at this point.
    EXPECT_FALSE(BWUPPMetadata::uppMetadataForMetadataIdentifier(*ctx, std::nullopt));
    EXPECT_TRUE(BWUPPMetadata::deleteAllUPPMetadata(*ctx));
    EXPECT_EQ(Ops::countOfObjectsInEntity(*ctx, BWUPPMetadata::kEntityName, nullptr), 0u);
    // The delete leaves nothing pending, even though the "other" record was never saved and no
    // save() follows.
    EXPECT_FALSE(ctx->hasChanges());
  });
}

TEST(GenreTest, ArchivesRoundTripAndBadArchivesAreRefused) {
  // The child has no children list, and the null must survive the round trip instead of turning
  // into an empty list.
  BWGenre root{"Arts", "1301", std::make_shared<std::vector<BWGenre>>(std::vector<BWGenre>{{"Design", "1402", nullptr}})};
  auto back = BWGenre::decode(*root.encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "Arts");
  ASSERT_TRUE(back->children);
  EXPECT_EQ(back->children->front().identifier, "1402");
  EXPECT_FALSE(back->children->front().children);
  BWGenre copy = *back;
  EXPECT_EQ(copy.children, back->children);  // shared, not copied
  auto bad = Value::dictionary();
  // A name that is a number makes the whole genre unreadable; it is not converted to text.
  bad->setEntry("name", Value::int64(3));
  EXPECT_FALSE(BWGenre::decode(*bad));
  // Nested beyond the bound.
  plat::ValueRef deep = Value::dictionary();
  // Wraps the dictionary 40 times, which gives 41 levels, more than decode accepts.
  for (int i = 0; i < 40; ++i) {
    auto parent = Value::dictionary();
    parent->setEntry("children", Value::array({deep}));
    deep = parent;
  }
  EXPECT_FALSE(BWGenre::decode(*deep));
  EXPECT_NE(root.description().find(" Arts 1301"), std::string::npos);
  // Through an object archive.
  auto bytes = root.archivedData();
  ASSERT_FALSE(bytes.empty());
  auto unarchived = BWGenre::genreWithArchivedData(bytes);
  ASSERT_TRUE(unarchived);
  EXPECT_EQ(unarchived->children->front().name, "Design");
  auto stranger = plat::Value::dictionary();
  // A well-formed archive that names another class must be refused.
  stranger->setEntry("$class", Value::string("Stranger"));
  std::vector<uint8_t> other;
  ASSERT_TRUE(plat::plist::encodeObjectArchive(*stranger, plat::plist::Format::Binary, other));
  EXPECT_FALSE(BWGenre::genreWithArchivedData(other));
}

// The start belongs to the range and the end does not: 10 is inside 10 to 20, and 20 is outside.
// Equal ends therefore hold no date.
TEST(DateRangeTest, HalfOpen) {
  BWDateRange r(10, 20);
  EXPECT_TRUE(r.containsDate(10));
  EXPECT_FALSE(r.containsDate(20));
  EXPECT_TRUE(BWDateRange(20, 20).isEmpty());
}

}  // namespace

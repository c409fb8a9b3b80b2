// The TV media item's metadata: from the player item for every item, from
// the library for episodes, none where an item cannot answer.
#include "podcasts/Source/QTV/BWTVMediaItem.h"

#include <gtest/gtest.h>

#include "platform/ui/TVMetadataKeys.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"
#include "podcasts/Source/QTV/BWTVImageLoader.h"

namespace {

namespace Keys = plat::ui::TVMetadataKeys;

// Checks the metadata against a test library with two kinds of player item: one that knows only
// its own fields, and one that points to a stored episode by uuid.
class BWTVMediaItemTest : public bw_testing::LibraryContextTest {
 protected:
  // Has neither a podcast uuid nor an episode uuid, so artwork falls back to the URL and the
  // properties read from the library stay empty.
  std::shared_ptr<BWPlayerItem> storeItem() {
    auto item = std::make_shared<BWPlayerItem>("http://127.0.0.1/store.mp3");
    item->setTitle("Store Episode");
    item->setAlbum("Store Podcast");
    item->setArtworkUrl("http://127.0.0.1/store.png");
    return item;
  }
  // An explicit episode in the library, as a player item.
  std::shared_ptr<BWPlayerItem> episodeItem(bool isExplicit) {
    std::string uuid;
    // Only the uuid text leaves this block; the player item below finds the episode again through
    // it.
    run([&] {
      auto podcast = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feed.xml", "Talk");
      auto e = bw_testing::makeEpisode(*ctx, podcast, "Intro", 600000000, 0);
      e.setBoolean("explicit", isExplicit);
      // Stored with markup, so that the expected "About it" shows the description comes out as
      // plain text.
      e.setItemDescription("<p>About <b>it</b></p>");
      uuid = e.uuid();
      save();
    });
    auto item = std::make_shared<BWPlayerItem>("http://127.0.0.1/Intro.mp3");
    item->setTitle("Intro");
    item->setAlbum("Talk");
    item->setEpisodeUuid(uuid);
    return item;
  }
  // Null when the item has no answer, so dereference it only where a value is expected; the other
  // checks use none().
  static plat::ValueRef value(const BWTVMediaItem& item, const char* key) { return item.mediaItemMetadataForProperty(key).value; }
};

// An item without uuids must answer what it holds itself and stay silent on the rest.
TEST_F(BWTVMediaItemTest, AStoreItemAnswersFromItselfOnly) {
  BWTVMediaItem item(storeItem());
  EXPECT_EQ(value(item, Keys::kTitle)->str(), "Store Episode");
  EXPECT_EQ(value(item, Keys::kSubtitle)->str(), "Store Podcast");
  EXPECT_EQ(value(item, Keys::kAlbum)->str(), "Store Podcast");  // no date: the podcast title alone
  EXPECT_EQ(value(item, Keys::kContentRatingDomain)->str(), Keys::kRatingDomainMusic);
  auto proxy = item.mediaItemMetadataForProperty(Keys::kArtworkImageProxy).image;
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->groupType(), 0);
  // Loaders compare by class alone, so a freshly made one will do.
  EXPECT_TRUE(proxy->loader()->isEqual(BWTVImageLoader()));
  EXPECT_EQ(proxy->imageKey(), "http://127.0.0.1/store.png");  // no podcast uuid: the artwork URL
  // The first four need an episode uuid, captions need an asset with a legible track, and the last
  // key matches no branch at all.
  for (const char* key : {Keys::kDateReleased, Keys::kLongDescription, Keys::kContentRating,
                          Keys::kContentRatingIsExplicitMusic, Keys::kContainsClosedCaptions, "anything else"})
    EXPECT_TRUE(item.mediaItemMetadataForProperty(key).none()) << key;
  EXPECT_TRUE(item.hasTrait(plat::ui::TVMediaItem::Trait::kIsStreaming));
  EXPECT_FALSE(item.hasTrait(plat::ui::TVMediaItem::Trait::kIsLive));
  EXPECT_EQ(item.mediaItemURL(), "http://127.0.0.1/store.mp3");
  // A second wrapper of the same player item is equal, which shows that the wrapper's own identity
  // does not count.
  EXPECT_TRUE(item.isEqualToMediaItem(BWTVMediaItem(item.playerItem())));
  EXPECT_FALSE(item.isEqualToMediaItem(BWTVMediaItem(std::make_shared<BWPlayerItem>("http://127.0.0.1/other.mp3"))));
}

// The same explicit episode is asked with the setting off and then on; only
// kContentRatingIsExplicitMusic may change.
TEST_F(BWTVMediaItemTest, AnEpisodeAnswersFromTheLibrary) {
  BWUserDefaults::setInteger(BWEpisode::kExplicitContentRestrictionKey, 0);  // explicit content not allowed
  BWTVMediaItem item(episodeItem(true));
  EXPECT_EQ(value(item, Keys::kContentRating)->str(), "Explicit");
  EXPECT_TRUE(item.mediaItemMetadataForProperty(Keys::kContentRatingIsExplicitMusic).none());
  // The number passed to makeEpisode comes back unchanged as the release date.
  EXPECT_DOUBLE_EQ(value(item, Keys::kDateReleased)->dateValue(), 600000000);
  EXPECT_EQ(value(item, Keys::kLongDescription)->str(), "About it");
  // The same media item is asked again without being rebuilt, so this also shows that the setting
  // is read at each question.
  BWUserDefaults::setInteger(BWEpisode::kExplicitContentRestrictionKey, 1);
  EXPECT_TRUE(value(item, Keys::kContentRatingIsExplicitMusic)->boolValue());
  // Removes the stored setting, so that it does not carry over into other tests.
  BWUserDefaults::removeObject(BWEpisode::kExplicitContentRestrictionKey);
}

// Covers the two ways to get false for the explicit flag: an episode that says so, and a uuid that
// finds no episode.
TEST_F(BWTVMediaItemTest, AnEpisodeNotExplicitOrNotInTheLibrary) {
  // With the setting at 0 the flag would have no value at all, and the dereferences below would
  // hit null.
  BWUserDefaults::setInteger(BWEpisode::kExplicitContentRestrictionKey, 1);
  BWTVMediaItem plain(episodeItem(false));
  EXPECT_TRUE(plain.mediaItemMetadataForProperty(Keys::kContentRating).none());
  EXPECT_FALSE(value(plain, Keys::kContentRatingIsExplicitMusic)->boolValue());
  auto gone = storeItem();
  // The uuid is present but unknown, so the lookup itself fails: the flag falls back to false,
  // while the date has no fallback and stays empty.
  gone->setEpisodeUuid("no-such-episode");
  BWTVMediaItem missing(gone);
  EXPECT_FALSE(value(missing, Keys::kContentRatingIsExplicitMusic)->boolValue());
  EXPECT_TRUE(missing.mediaItemMetadataForProperty(Keys::kDateReleased).none());
  BWUserDefaults::removeObject(BWEpisode::kExplicitContentRestrictionKey);
}

}  // namespace

/*
 * Checks the provider in three ways: as registered by the debug data manager, over a library
 * filled by the test, and through descriptionOfValue alone. The first test works on the manager's
 * static provider list, which it empties beforehand, while the second passes its own library to
 * the provider. Dumps with items are parsed and compared as values, so spacing in the written JSON
 * does not matter.
 */
#include "podcasts/Source/Classes/Utility/BWMediaLibraryDebugProvider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/Json.h"
#include "platform/medialibrary/MediaLibrary.h"
#include "podcasts/Externals/RWDebug/RWDebugDataManager.h"
#include "podcasts/Source/Classes/Utility/BWDebugDataManager.h"

namespace {

using plat::Value;
using plat::ValueRef;
using plat::medialibrary::MediaItem;
using plat::medialibrary::MediaLibrary;

TEST(BWMediaLibraryDebugProviderTest, TheManagerRegistersTheFourProvidersInOrder) {
  RWDebugDataManager::removeAllDataProvidersForTesting();
  BWDebugDataManager::setup();
  BWDebugDataManager::setup();  // once per process
  std::vector<std::string> names;
  for (const auto& p : RWDebugDataManager::dataProviders()) names.push_back(p->debugDataFileName());
  EXPECT_EQ(names, (std::vector<std::string>{"BWLibrary.sqlite", "MediaLibrary.json", "BWLibrary.sqlite-wal",
                                             "BWLibrary.sqlite-shm"}));
  // The device's library is empty here.
  EXPECT_EQ(RWDebugDataManager::dataProviders()[1]->debugData(), std::optional<std::string>("[]"));
}

TEST(BWMediaLibraryDebugProviderTest, VideoPodcastsFirstAndOnlyPropertiesWithValues) {
  // Declared before the provider, which keeps a pointer to it, so that it is destroyed after it.
  MediaLibrary library;
  BWMediaLibraryDebugProvider provider(library);
  // The same provider is asked again once items are added, which shows that each call queries the
  // library afresh.
  EXPECT_EQ(provider.debugData(), std::optional<std::string>("[]"));

  auto add = [&](int64_t id, int64_t type, const char* title) {
    auto values = Value::dictionary();
    values->setEntry(MediaItem::kPersistentID, Value::int64(id));
    values->setEntry(MediaItem::kMediaType, Value::int64(type));
    if (title) values->setEntry(MediaItem::kTitle, Value::string(title));
    // A value outside the wrapper's property list; it must not turn up in the dump.
    values->setEntry("notReadByTheWrapper", Value::string("x"));
    library.addItem(std::make_shared<MediaItem>(values));
  };
  add(1, MediaItem::kMediaTypePodcast, "Audio");
  add(2, MediaItem::kMediaTypeVideoPodcast, nullptr);  // no title
  add(3, 1, "A song");                                  // in neither query
  auto item = library.itemWithPersistentID(1);
  // Set on the item already in the library: a boolean, a fraction and a date, to show that each
  // reaches the dump as a string.
  item->setValueForProperty(Value::boolean(true), MediaItem::kHasBeenPlayed);
  item->setValueForProperty(Value::float64(12.5), MediaItem::kBookmarkTime);
  item->setValueForProperty(Value::date(0), MediaItem::kReleaseDate);

  auto data = provider.debugData();
  ASSERT_TRUE(data);
  auto parsed = plat::json::parse(*data);
  ASSERT_TRUE(parsed.ok()) << *data;
  // Item 2 comes first although it was added second, because the video query is read first; it has
  // no title key, and item 3 is absent.
  auto expected = plat::json::parse(R"([
    {"mediaType": "1024", "persistentID": "2"},
    {"bookmarkTime": "12.5", "hasBeenPlayed": "1", "mediaType": "2", "persistentID": "1",
     "releaseDate": "2001-01-01 00:00:00 +0000", "title": "Audio"}])");
  ASSERT_TRUE(expected.ok());
  EXPECT_TRUE((*parsed)->equals(**expected)) << *data;
}

TEST(BWMediaLibraryDebugProviderTest, DescriptionTexts) {
  // In the date row, 365 days cover the whole of 2001, and 3661 seconds more are one hour, one
  // minute and one second.
  const std::vector<std::pair<ValueRef, std::string>> cases{
      {Value::string("text"), "text"},
      {Value::int64(-42), "-42"},
      {Value::float64(0.25), "0.25"},
      {Value::boolean(false), "0"},
      {Value::date(86400.0 * 365 + 3661), "2002-01-01 01:01:01 +0000"},
      {Value::data({0x00, 0xab}), "<00ab>"},
      {Value::array({Value::int64(1)}), "[1]"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(BWMediaLibraryDebugProvider::descriptionOfValue(*value), text);
}

}  // namespace

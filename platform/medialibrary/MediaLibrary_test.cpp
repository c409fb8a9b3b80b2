#include "platform/medialibrary/MediaLibrary.h"

#include <gtest/gtest.h>

namespace plat::medialibrary {
namespace {

TEST(MediaLibrary, EntriesByPropertyAndTransactions) {
  EXPECT_EQ(MediaLibrary::defaultMediaLibrary().itemCount(), 0u);  // nothing syncs to it here

  auto values = Value::dictionary();
  values->setEntry(MediaItem::kPersistentID, Value::int64(42));
  values->setEntry(MediaItem::kTitle, Value::string("Episode"));
  values->setEntry(MediaItem::kFilePath, Value::string("/var/mobile/Media/a.mp3"));
  auto item = std::make_shared<MediaItem>(values);
  values->setEntry(MediaItem::kTitle, Value::string("changed later"));  // the item keeps its own copy

  std::vector<std::string> seen;
  item->enumerateValuesForProperties({MediaItem::kFilePath, MediaItem::kArtist, MediaItem::kTitle},
                                     [&](const std::string& p, const ValueRef& v) { seen.push_back(p + "=" + v->str()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"filePath=/var/mobile/Media/a.mp3", "title=Episode"}));  // in order, absent skipped

  MediaLibrary library;
  library.addItem(item);
  library.addItem(nullptr);
  EXPECT_EQ(library.itemCount(), 1u);
  EXPECT_EQ(library.itemWithPersistentID(42), item);
  EXPECT_FALSE(library.itemWithPersistentID(43));

  // A transaction answers its block; the block may read the library it runs on.
  EXPECT_TRUE(library.performWriteTransaction([&] {
    auto found = library.itemWithPersistentID(42);
    found->setValueForProperty(nullptr, MediaItem::kFilePath);
    return true;
  }));
  EXPECT_FALSE(item->valueForProperty(MediaItem::kFilePath));
  EXPECT_FALSE(library.performWriteTransaction([] { return false; }));
  EXPECT_FALSE(library.performWriteTransaction(nullptr));

  for (auto [value, on] : std::vector<std::pair<ValueRef, bool>>{{Value::boolean(true), true},
                                                                 {Value::int32(1), true},
                                                                 {Value::int64(0), false},
                                                                 {Value::float64(0.5), true},
                                                                 {Value::float64(-2.5), true},
                                                                 {Value::float64(0), false},
                                                                 {Value::string("1"), false},
                                                                 {nullptr, false}})
    EXPECT_EQ(MediaEntity::isOn(value), on);
}

}  // namespace
}  // namespace plat::medialibrary

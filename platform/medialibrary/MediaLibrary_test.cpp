/*
 * Checks the media library through its public methods: first the values of one item and the
 * transactions on the library holding it, then the query by media type. Each test fills a library
 * of its own, and the shared default library is only read, so it is expected to be empty in both
 * tests, whichever runs first.
 */
#include "platform/medialibrary/MediaLibrary.h"

#include <gtest/gtest.h>

namespace plat::medialibrary {
namespace {

// Follows one item from its dictionary through adding, finding and changing it, then checks what
// counts as a flag that is on.
TEST(MediaLibrary, EntriesByPropertyAndTransactions) {
  EXPECT_EQ(MediaLibrary::defaultMediaLibrary().itemCount(), 0u);  // nothing syncs to it here

  auto values = Value::dictionary();
  values->setEntry(MediaItem::kPersistentID, Value::int64(42));
  values->setEntry(MediaItem::kTitle, Value::string("Episode"));
  values->setEntry(MediaItem::kFilePath, Value::string("/var/mobile/Media/a.mp3"));
  auto item = std::make_shared<MediaItem>(values);
  values->setEntry(MediaItem::kTitle, Value::string("changed later"));  // the item keeps its own copy

  // kArtist is asked for but was not set, so the visitor should see two of the three properties,
  // in the order asked and not in the order they were set.
  std::vector<std::string> seen;
  item->enumerateValuesForProperties({MediaItem::kFilePath, MediaItem::kArtist, MediaItem::kTitle},
                                     [&](const std::string& p, const ValueRef& v) { seen.push_back(p + "=" + v->str()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"filePath=/var/mobile/Media/a.mp3", "title=Episode"}));  // in order, absent skipped

  MediaLibrary library;
  library.addItem(item);
  // A null item is ignored, so the count below stays 1.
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
  // The library hands out the same object that was added, so the removal made through `found`
  // shows in `item`.
  EXPECT_FALSE(item->valueForProperty(MediaItem::kFilePath));
  EXPECT_FALSE(library.performWriteTransaction([] { return false; }));
  // An empty function answers false instead of being called, which would throw
  // std::bad_function_call.
  EXPECT_FALSE(library.performWriteTransaction(nullptr));

  // Numbers are on when not 0, whatever their sign or fraction: 0.5 must not be cut to 0 on the
  // way. The string "1" is off, since text is not converted.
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

// Ids are added as 9, 3, 5, 7, 1, 2, so an answer in ascending order cannot come from the order of
// adding.
TEST(MediaLibrary, ItemsByMediaTypeInPersistentIdOrder) {
  MediaLibrary library;
  auto add = [&](int64_t id, ValueRef type) {
    auto values = Value::dictionary();
    values->setEntry(MediaItem::kPersistentID, Value::int64(id));
    if (type) values->setEntry(MediaItem::kMediaType, type);
    library.addItem(std::make_shared<MediaItem>(values));
  };
  add(9, Value::int64(MediaItem::kMediaTypeVideoPodcast));
  add(3, Value::int64(MediaItem::kMediaTypePodcast));
  // The type is 2 | 1 = 3, and 3 & 2 is not 0, so the podcast query finds it. A comparison for
  // equality would miss it.
  add(5, Value::int64(MediaItem::kMediaTypePodcast | 1));  // a song that is also a podcast
  add(7, Value::int64(1));                                 // a song
  add(1, nullptr);                                         // no type
  // Id 2 must be missing from the podcast result below, which shows that text holding a matching
  // number does not match.
  add(2, Value::string("2"));                              // not a number
  auto ids = [](const std::vector<std::shared_ptr<MediaItem>>& items) {
    std::vector<int64_t> out;
    for (const auto& i : items) {
      int64_t id = 0;
      i->valueForProperty(MediaItem::kPersistentID)->numberAs(id);
      out.push_back(id);
    }
    return out;
  };
  EXPECT_EQ(ids(library.itemsWithMediaType(MediaItem::kMediaTypePodcast)), (std::vector<int64_t>{3, 5}));
  EXPECT_EQ(ids(library.itemsWithMediaType(MediaItem::kMediaTypeVideoPodcast)), (std::vector<int64_t>{9}));
  // No type shares a bit with an empty mask, so 0 does not mean "any type".
  EXPECT_TRUE(library.itemsWithMediaType(0).empty());
  // With every bit set, an item of any nonzero type would match, so an empty answer shows that
  // nothing added above reached the default library.
  EXPECT_TRUE(MediaLibrary::defaultMediaLibrary().itemsWithMediaType(~int64_t{0}).empty());
}

}  // namespace
}  // namespace plat::medialibrary

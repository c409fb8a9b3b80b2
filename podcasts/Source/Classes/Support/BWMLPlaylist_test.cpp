/*
 * Checks how the wrapper decodes the attribute bits and how a folder's emptiness follows from its
 * children. The playlists are built from value dictionaries alone, without being added to a
 * library.
 */
#include "podcasts/Source/Classes/Support/BWMLPlaylist.h"

#include <gtest/gtest.h>

#include "platform/medialibrary/MediaLibrary.h"

namespace {

using plat::Value;
using plat::medialibrary::MediaPlaylist;

// The name comes from the id, and the parent is 7 for every playlist, so tests can expect both
// without passing them. The hidden flag is left out and must read as false.
std::shared_ptr<BWMLPlaylist> playlist(int64_t id, bool folder, int64_t attributes = 0) {
  auto values = Value::dictionary();
  values->setEntry(MediaPlaylist::kName, Value::string("List " + std::to_string(id)));
  values->setEntry(MediaPlaylist::kPersistentID, Value::int64(id));
  values->setEntry(MediaPlaylist::kParentPersistentID, Value::int64(7));
  values->setEntry(MediaPlaylist::kIsFolder, Value::boolean(folder));
  values->setEntry(MediaPlaylist::kAttributes, Value::int64(attributes));
  return BWMLPlaylist::playlistWithLibraryPlaylist(std::make_shared<MediaPlaylist>(values));
}

TEST(BWMLPlaylist, AttributesAndDescription) {
  // 5 is on-the-go (1) plus savant (4), 2 is smart alone, 0 sets none and 7 is all three.
  struct Case {
    int64_t attributes;
    bool onTheGo, smart, savant;
  } cases[] = {{5, true, false, true}, {2, false, true, false}, {0, false, false, false}, {7, true, true, true}};
  for (const auto& c : cases) {
    auto p = playlist(3, false, c.attributes);
    EXPECT_EQ(p->isOnTheGo, c.onTheGo) << c.attributes;
    EXPECT_EQ(p->isSmart, c.smart) << c.attributes;
    EXPECT_EQ(p->isSavant, c.savant) << c.attributes;
  }
  auto p = playlist(3, true);
  EXPECT_EQ(p->name, "List 3");
  EXPECT_TRUE(p->isFolder);
  EXPECT_FALSE(p->isHidden);
  EXPECT_TRUE(p->playlist());
  int64_t parent = 0;
  ASSERT_TRUE(p->parentMediaLibraryId && p->parentMediaLibraryId->numberAs(parent));
  EXPECT_EQ(parent, 7);
  EXPECT_EQ(p->description(), "[3] List 3 1");
}

TEST(BWMLPlaylist, Emptiness) {
  EXPECT_FALSE(playlist(1, false)->isEmpty());  // a plain playlist never is
  EXPECT_TRUE(playlist(1, true)->isEmpty());    // a folder without children

  auto outer = playlist(2, true);
  outer->addChild(playlist(3, true));
  EXPECT_TRUE(outer->isEmpty());  // its only child is an empty folder

  auto holding = playlist(4, true);
  holding->addChild(playlist(5, true));
  // The empty folder is asked first and does not settle the answer; the plain playlist after it
  // does.
  holding->addChild(playlist(6, false));
  EXPECT_FALSE(holding->isEmpty());

  // Kept from the first answer.
  auto early = playlist(8, true);
  EXPECT_TRUE(early->isEmpty());
  early->addChild(playlist(9, false));
  EXPECT_TRUE(early->isEmpty());
  ASSERT_TRUE(early->children);
  EXPECT_EQ(early->children->size(), 1u);
}

}  // namespace

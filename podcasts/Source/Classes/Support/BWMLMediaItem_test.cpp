/*
 * Checks the wrapping of media library items against real files in a temporary folder and the
 * shared default library. The tests build items from a value dictionary, wrap them and look at the
 * fields. The repair of a missing file runs on the transaction manager's queue, so settle() comes
 * before a look at its outcome. The items added to the library have distinct ids, 21 and 22, so
 * one case does not find the other's item.
 */
#include "podcasts/Source/Classes/Support/BWMLMediaItem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "platform/dispatch/SerialQueue.h"
#include "platform/medialibrary/MediaLibrary.h"
#include "podcasts/Source/Classes/Support/BWMediaLibraryTransactionManager.h"

namespace {

using plat::Value;
using plat::medialibrary::MediaItem;
using plat::medialibrary::MediaLibrary;

// Gives each test a fresh folder holding one small file, so that an item can point at a path that
// exists or at one that does not.
class BWMLMediaItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir);
    std::ofstream(file) << "media";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Waits until every transaction asked for so far has run.
  static void settle() { BWMediaLibraryTransactionManager::sharedInstance().serialQueue()->sync([] {}); }

  // An empty path leaves the property out altogether, which is how an item without a file path is
  // made. The explicit flag and the artist are left out too, so tests can check the defaults.
  std::shared_ptr<MediaItem> item(int64_t id, const std::string& path, int64_t mediaType = 2) {
    auto values = Value::dictionary();
    values->setEntry(MediaItem::kPersistentID, Value::int64(id));
    values->setEntry(MediaItem::kTitle, Value::string("Episode " + std::to_string(id)));
    values->setEntry(MediaItem::kPodcastGUID, Value::string("guid-" + std::to_string(id)));
    values->setEntry(MediaItem::kMediaType, Value::int64(mediaType));
    values->setEntry(MediaItem::kAssetURL, Value::string("pocketune-library://item?id=" + std::to_string(id)));
    values->setEntry(MediaItem::kHasBeenPlayed, Value::boolean(true));
    values->setEntry(MediaItem::kBookmarkTime, Value::float64(12.5));
    if (!path.empty()) values->setEntry(MediaItem::kFilePath, Value::string(path));
    return std::make_shared<MediaItem>(values);
  }

  // The process id keeps test processes running at the same time out of each other's folders. file
  // is built from dir, so dir must be declared first.
  const std::string dir = (std::filesystem::temp_directory_path() / ("bwml." + std::to_string(getpid()))).string();
  const std::string file = dir + "/episode.mp3";
};

TEST_F(BWMLMediaItemTest, ValuesTypesAndTheSyncedFolder) {
  EXPECT_FALSE(BWMLMediaItem::itemWithLibraryMediaItem(nullptr));
  EXPECT_EQ(BWMLMediaItem::propertiesForMediaItem().size(), 22u);

  auto audio = BWMLMediaItem::itemWithLibraryMediaItem(item(11, file));
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->uti, "public.audio");
  EXPECT_EQ(audio->title, "Episode 11");
  EXPECT_EQ(audio->assetUrl, "pocketune-library://item?id=11");
  EXPECT_TRUE(audio->hasBeenPlayed);
  EXPECT_FALSE(audio->isExplicit);  // absent: false
  EXPECT_FALSE(audio->artist);
  EXPECT_FALSE(audio->isMissingAsset);
  EXPECT_FALSE(audio->fromVendora);
  double playhead = 0;
  ASSERT_TRUE(audio->playhead && audio->playhead->numberAs(playhead));
  EXPECT_EQ(playhead, 12.5);
  EXPECT_EQ(audio->description(), "[11] Episode 11 guid-11");
  // A media type of 1024 gives the movie type, where the default 2 gave audio above.
  EXPECT_EQ(BWMLMediaItem::itemWithLibraryMediaItem(item(12, file, 1024))->uti, "public.movie");

  for (auto [path, synced] : std::vector<std::pair<std::string, bool>>{
           {"/var/mobile/Media/Vendora_Control/Music/F01/A.mp3", true},
           {"/VAR/MOBILE/media/vendora_control/a.mp3", true},
           {"/var/mobile/Media/Downloads/a.mp3", false},
           {"", false},
       })
    EXPECT_EQ(BWMLMediaItem::isMediaItemSyncedFromVendora(*item(1, path)), synced) << path;
}

TEST_F(BWMLMediaItemTest, AMissingFileIsClearedFromTheLibrary) {
  auto& library = MediaLibrary::defaultMediaLibrary();
  const std::string gone = dir + "/gone.mp3";
  auto missing = item(21, gone);
  library.addItem(missing);
  auto wrapped = BWMLMediaItem::itemWithLibraryMediaItem(missing);
  EXPECT_TRUE(wrapped->isMissingAsset);
  EXPECT_FALSE(wrapped->assetUrl);
  // Before this the path may still be set, as the wrapper comes back without waiting for the
  // transaction.
  settle();
  EXPECT_FALSE(library.itemWithPersistentID(21)->valueForProperty(MediaItem::kFilePath));

  // The file is back before the transaction runs: nothing changes.
  const std::string back = dir + "/back.mp3";
  auto returning = item(22, back);
  library.addItem(returning);
  std::promise<void> hold;
  // Parks the queue on a future, so the repair asked for next must wait behind it. The file is
  // written before the promise is set, so the transaction's own check finds it and leaves the path
  // alone.
  BWMediaLibraryTransactionManager::sharedInstance().serialQueue()->async([f = hold.get_future().share()] { f.wait(); });
  EXPECT_TRUE(BWMLMediaItem::itemWithLibraryMediaItem(returning)->isMissingAsset);
  std::ofstream(back) << "media";
  hold.set_value();
  settle();
  ASSERT_TRUE(returning->valueForProperty(MediaItem::kFilePath));
  EXPECT_EQ(returning->valueForProperty(MediaItem::kFilePath)->str(), back);

  // An item without a path counts as missing; not in the library, the repair finds nothing.
  auto pathless = BWMLMediaItem::itemWithLibraryMediaItem(item(23, ""));
  EXPECT_TRUE(pathless->isMissingAsset);
  settle();
}

}  // namespace

/*
 * Exercises the player item together with the shared library, image store, reachability monitor
 * and alert center, plus a loopback HTTP peer and a network namespace. Dialog checks compare the
 * alert count before and after a call, so alerts still pending from earlier steps do not disturb
 * them. Answers that arrive later are awaited by polling for downloads and by running the main
 * loop for reachability, while answers due at once are checked with no wait.
 */
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/activity/UserActivity.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetCache.h"
#include "platform/image/Bitmap.h"
#include "platform/image/Codec.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedNetns.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/ui/AlertCenter.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/UserActivityRWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "podcasts/Source/Classes/Support/BWAVAssetCache.h"

namespace {

using plat::remote::NowPlayingInfo;

// Gives each test a platform root of its own. As a member, the root is in place before SetUp runs
// and lasts until the test body is done, so folder paths can be compared with it.
class BWPlayerItemTest : public ::testing::Test {
 protected:
  void SetUp() override { rw_testing::useBuildTreeMainBundle(); }
  plat::testing::ScopedPlatformRoot root;
};

TEST_F(BWPlayerItemTest, SubtitleNowPlayingAndActivity) {
  const double day = 600000000;  // reference seconds
  // A date is given in both calls, yet a missing title and an empty one still yield an empty
  // subtitle: the date is not shown alone.
  EXPECT_EQ(BWPlayerItem::subtileStringForPodcastTitle(std::nullopt, day), "");
  EXPECT_EQ(BWPlayerItem::subtileStringForPodcastTitle("", day), "");
  EXPECT_EQ(BWPlayerItem::subtileStringForPodcastTitle("Morning Notes", std::nullopt), "Morning Notes");
  const std::string dated = BWPlayerItem::subtileStringForPodcastTitle("Morning Notes", day);
  // rfind from position 0 can match only at the start, which makes this a prefix test. The date
  // text is merely searched for, so the separator is left to the localized pattern.
  EXPECT_EQ(dated.rfind("Morning Notes", 0), 0u) << dated;
  EXPECT_NE(dated.find(DateBWAdditions::verboseDisplayString(day)), std::string::npos) << dated;

  // A store item with nothing set: the artist is its (empty) subtitle, shareable, no ids.
  auto bare = std::make_shared<BWPlayerItem>("http://127.0.0.1/a.mp3");
  NowPlayingInfo info = bare->nowPlayingInfo();
  EXPECT_EQ(info.values->entry(NowPlayingInfo::kArtist)->str(), "");
  EXPECT_TRUE(info.values->entry(NowPlayingInfo::kShareable)->boolValue());
  EXPECT_FALSE(info.values->entry(NowPlayingInfo::kStoreItemIdentifier));
  EXPECT_FALSE(info.values->entry(NowPlayingInfo::kPersistentIdentifier));
  // Artist and shareable from this class plus the two base entries make 4; an id or content
  // identifier published for an unset field would raise the count.
  EXPECT_EQ(info.values->size(), 4u);  // with duration and chapter count

  auto item = std::make_shared<BWPlayerItem>("http://127.0.0.1/a.mp3");
  item->setAuthor("Author");
  item->setAlbum("Morning Notes");
  // Larger than 32 bits can hold (4294967295 at most), so a narrowing anywhere on the way would
  // change the value compared below.
  item->setEpisodeStoreId(1000000000101);
  // A negative id shows that only 0 counts as unset.
  item->setEpisodePID(-7);
  item->setEpisodeGuid("guid-a");
  item->setPodcastFeedUrl("http://127.0.0.1/feed.xml");
  info = item->nowPlayingInfo();
  EXPECT_EQ(info.values->entry(NowPlayingInfo::kArtist)->str(), "Morning Notes");  // replaces the author
  int64_t id = 0;
  ASSERT_TRUE(info.values->entry(NowPlayingInfo::kStoreItemIdentifier)->numberAs(id));
  EXPECT_EQ(id, 1000000000101);
  ASSERT_TRUE(info.values->entry(NowPlayingInfo::kPersistentIdentifier)->numberAs(id));
  EXPECT_EQ(id, -7);

  plat::activity::UserActivity activity("com.zarvo.podcasts.playback.podcast");
  item->updateActivity(&activity);
  EXPECT_EQ(UserActivityRWAVPlayer::itemIdentifier(activity), "guid-a");
  EXPECT_EQ(UserActivityRWAVPlayer::containerIdentifier(activity), "http://127.0.0.1/feed.xml");
  // BWPlayerItem sets only the two identifiers; the container title comes from the base class, so
  // this also shows that the base updateActivity ran.
  EXPECT_EQ(UserActivityRWAVPlayer::containerTitle(activity), "Morning Notes");
}

TEST_F(BWPlayerItemTest, AssetsReadThroughTheSharedCache) {
  auto item = std::make_shared<BWPlayerItem>("http://127.0.0.1/a.mp3");
  auto asset = item->asset();
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->options().cache, BWAVAssetCache::sharedInstance().assetCache());
  EXPECT_FALSE(asset->options().fileRoots.empty());
  // Each root must begin with the test's platform root; rfind from 0 is again the prefix test.
  for (const auto& folder : asset->options().fileRoots)
    EXPECT_EQ(folder.rfind(root.path("/"), 0), 0u) << folder;  // only the application's own folders
  // The asset handed out after a reset must name the shared cache too, not just the first one.
  item->reset();
  EXPECT_EQ(item->asset()->options().cache, BWAVAssetCache::sharedInstance().assetCache());

  // Built from an asset: a new one for its URL, through the cache; the given one is never kept.
  auto given = plat::media::Asset::create("http://127.0.0.1/b.mp3");
  // `given` was created without options, so a cache found on the item's asset must have come from
  // createAssetForUrl.
  BWPlayerItem fromAsset(given);
  EXPECT_EQ(fromAsset.url(), "http://127.0.0.1/b.mp3");
  ASSERT_TRUE(fromAsset.existingAsset());
  EXPECT_NE(fromAsset.existingAsset(), given);
  EXPECT_EQ(fromAsset.existingAsset()->url(), given->url());
  EXPECT_EQ(fromAsset.existingAsset()->options().cache, BWAVAssetCache::sharedInstance().assetCache());
}

// Library episodes: what makes them unplayable and which dialog says so.
using BWPlayerItemLibraryTest = bw_testing::LibraryContextTest;

// The media URL is the same for every item made here, so differences in the results come from the
// uuid alone.
std::shared_ptr<BWPlayerItem> itemFor(const std::optional<std::string>& episodeUuid) {
  auto item = std::make_shared<BWPlayerItem>("http://127.0.0.1/e.mp3");
  item->setEpisodeUuid(episodeUuid);
  return item;
}

// The title and message of the alert presented last.
std::pair<std::string, std::string> lastAlert() {
  // Returns two empty strings when no alert is listed, and an empty message when the alert has
  // none, so a comparison fails cleanly instead of reading a missing entry.
  auto listed = plat::ui::AlertCenter::shared().list();
  if (!listed || listed->size() == 0) return {};
  auto shown = listed->elements().back();
  return {shown->entry("title")->str(), shown->entry("message") ? shown->entry("message")->str() : ""};
}

TEST_F(BWPlayerItemLibraryTest, PlayabilityFollowsTheEpisode) {
  std::string restricted, removed, downloaded;
  // Only the uuids leave this block. The handles stay inside the context's work, and each item
  // later finds its episode again by uuid. save() comes last, once all three episodes have their
  // flags.
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feed.xml", "Morning Notes");
    BWEpisode r = bw_testing::makeEpisode(*ctx, p, "r", 0, 0);
    r.setBoolean("explicit", true);
    restricted = r.uuid();
    BWEpisode gone = bw_testing::makeEpisode(*ctx, p, "gone", 0, 0);
    gone.setBoolean("feedDeleted", true);
    removed = gone.uuid();
    BWEpisode local = bw_testing::makeEpisode(*ctx, p, "local", 0, 0);
    // The same flag as on the episode above; the added asset URL is what turns the expected result
    // from unplayable to playable.
    local.setBoolean("feedDeleted", true);
    local.setAssetURL("file:///var/mobile/local.mp3");
    downloaded = local.uuid();
    save();
  });

  // episode() reads the episode on the calling thread's context.
  BWEpisode found = itemFor(removed)->episode();
  ASSERT_TRUE(found);
  // The episode belongs to the context it was read on, so even this single property is read inside
  // that context's performAndWait.
  found.context()->performAndWait([&] { EXPECT_EQ(found.uuid(), removed); });
  // Empty and unset uuids return before the library is asked, while the unknown one goes through
  // the lookup; all three must end in a null handle.
  EXPECT_FALSE(itemFor(std::string())->episode());
  EXPECT_FALSE(itemFor(std::nullopt)->episode());
  EXPECT_FALSE(itemFor("no-such-uuid")->episode());

  // Title and message are compared only for unplayable rows, so the playable row leaves them
  // blank.
  struct Case {
    std::string uuid;
    bool playable;
    std::string title;
    std::string message;
  } cases[] = {
      {restricted, false, "Restricted", "This episode is restricted."},
      {removed, false, "Episode Unavailable", "This episode is no longer offered by Morning Notes."},
      {downloaded, true, "", ""},  // a download plays even gone from its feed
  };
  for (const auto& c : cases) {
    auto item = itemFor(c.uuid);
    EXPECT_EQ(item->isPlayable(), c.playable) << c.title;
    if (c.playable) continue;
    // Nothing in this loop dismisses an alert, so the count is taken anew for each row: the call
    // must add exactly one, whatever is already pending.
    const size_t before = plat::ui::AlertCenter::shared().pendingCount();
    item->notifyUserIsNotPlayable();
    EXPECT_EQ(plat::ui::AlertCenter::shared().pendingCount(), before + 1);
    EXPECT_EQ(lastAlert(), std::make_pair(c.title, c.message));
  }
}

// Produces a real encoded PNG, so the download path has to decode it like any served image.
std::string pngBytes(int side) {
  auto bitmap = plat::image::Bitmap::make(side, side);
  EXPECT_TRUE(bitmap.ok());
  // Stride times height covers the whole buffer, including any padding at the row ends; width
  // times pixel size could fall short.
  std::memset(bitmap->data(), 0x80, static_cast<size_t>(bitmap->stride()) * side);
  bitmap->markDirty();
  auto png = plat::image::encodePng(*bitmap);
  EXPECT_TRUE(png.ok());
  return std::string(png->begin(), png->end());
}

plat::image::ImageRef imageOf(int side) { return plat::image::Image::make(*plat::image::Bitmap::make(side, side)); }

TEST_F(BWPlayerItemTest, ArtworkFromTheStoreTheDownloaderOrTheDefault) {
  auto store = BWImageStore::defaultStore();
  // The source images have sides of 100, 300 and, for the download, 200, but every request asks
  // for 60 by 60. They are therefore told apart by identity, not by dimensions.
  store->addImage(imageOf(100), BWConstants::kLibraryDefaultImageKey);
  store->addImage(imageOf(300), "podcast-with-art");
  const plat::image::Size size{60, 60};
  // A download's answer arrives on another thread.
  struct Artwork {
    // Held for each access to `image`, which the completion may write on the downloader's thread
    // while the test polls it.
    std::mutex m;
    // The outer optional tells "no answer yet" from "answered with a null image".
    std::optional<plat::image::ImageRef> image;
    bool has_value() {
      std::lock_guard hold(m);
      return image.has_value();
    }
    // Returns a copy made under the lock. Call it only after has_value() has been true, since an
    // unset optional must not be dereferenced.
    plat::image::ImageRef operator*() {
      std::lock_guard hold(m);
      return *image;
    }
  };
  // Returns at once, perhaps before the answer is there. The completion shares ownership of the
  // holder, so a late answer still has a valid place to go after the test stops waiting.
  auto fetch = [&](BWPlayerItem& item) {
    auto got = std::make_shared<Artwork>();
    item.retrieveArtwork(
        [got](const plat::image::ImageRef& image) {
          std::lock_guard hold(got->m);
          got->image = image;
        },
        size);
    return got;
  };
  // Relies on the store returning the same image object for the same key and size. A null image
  // fails first, so two missing images do not count as equal.
  auto sameAs = [&](const plat::image::ImageRef& image, const std::string& key) {
    return image && store->imageForKeySize(key, size) == image;
  };

  // A podcast's artwork, or the default when the store has none for it, at once.
  BWPlayerItem withArt("http://127.0.0.1/a.mp3");
  withArt.setPodcastUuid("podcast-with-art");
  auto got = fetch(withArt);
  // Checked without waiting, which proves that the completion ran inside retrieveArtwork.
  ASSERT_TRUE(got->has_value());
  EXPECT_TRUE(sameAs(**got, "podcast-with-art"));
  BWPlayerItem withoutArt("http://127.0.0.1/a.mp3");
  withoutArt.setPodcastUuid("podcast-without-art");
  got = fetch(withoutArt);
  ASSERT_TRUE(got->has_value());
  EXPECT_TRUE(sameAs(**got, BWConstants::kLibraryDefaultImageKey));

  // A store item without podcast and artwork URL: the default at once.
  BWPlayerItem bare("http://127.0.0.1/a.mp3");
  got = fetch(bare);
  ASSERT_TRUE(got->has_value());
  EXPECT_TRUE(sameAs(**got, BWConstants::kLibraryDefaultImageKey));

  // A store item's artwork URL: downloaded into the store under the URL, then read from it.
  const std::string png = pngBytes(200);
  // The handler refers to `png` by reference; `png` is declared earlier and so outlives the peer.
  // Content-Length is taken from the encoded bytes, so the client knows where the body ends.
  rw_testing::LoopbackPeer peer([&](rw_testing::LoopbackPeer&, int fd) {
    rw_testing::LoopbackPeer::send(fd, "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                           std::to_string(png.size()) + "\r\nConnection: close\r\n\r\n" + png);
  });
  BWPlayerItem store_item("http://127.0.0.1/a.mp3");
  const std::string url = peer.url("/art.png");
  store_item.setArtworkUrl(url);
  got = fetch(store_item);
  // Here the answer has to be polled for, because the store has nothing under the URL yet and the
  // download finishes on its own time.
  ASSERT_TRUE(plat::testing::eventually([&] { return got->has_value(); }));
  // Waits for the peer to finish, so that its recorded request is complete before it is read
  // below.
  peer.join();
  EXPECT_NE(peer.request.find("GET /art.png"), std::string::npos);
  EXPECT_TRUE(sameAs(**got, url));
  // Asked again: from the store at once, no request.
  got = fetch(store_item);
  ASSERT_TRUE(got->has_value());
  EXPECT_TRUE(sameAs(**got, url));
}

// Counts reachability reports so a test can wait for the first one; the counter is atomic, so it
// does not matter which thread delivers them.
class Updates : public BWReachabilityObserver {
 public:
  void reachabilityChangedFrom(bool, bool) override { ++calls; }
  std::atomic<int> calls{0};
};

// True only for exit status 0. The redirection is added to the end of the text and covers just the
// last command in it, so callers pass one command at a time and chain the calls in C++.
bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A store item (no library episode) plays only while the network is
// reachable: in a network namespace of the test's own, without and then
// with a route.
TEST_F(BWPlayerItemTest, AStoreItemNeedsTheNetwork) {
  // Removed when the test returns, a failed assertion included.
  plat::testing::ScopedNetns netns("poditem");
  if (!netns.ok()) GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2)";
  const std::string& ns = netns.name();
  // Set only around the sharedInstance call: a monitor created there can pick up the namespace,
  // and code that runs later does not see the variable.
  setenv("PLATFORM_NETNS", ns.c_str(), 1);
  BWReachability& reachability = BWReachability::sharedInstance();
  unsetenv("PLATFORM_NETNS");
  auto updates = std::make_shared<Updates>();
  reachability.addObserver(updates);
  // Runs the main loop until the first report has arrived, so the checks below follow an actual
  // reading.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return updates->calls > 0; }));

  BWPlayerItem item("http://127.0.0.1/store.mp3");
  // An empty uuid counts as no episode, which sends both isPlayable and the dialog to
  // reachability.
  item.setEpisodeUuid("");
  EXPECT_FALSE(item.isPlayable());
  const size_t before = plat::ui::AlertCenter::shared().pendingCount();
  item.notifyUserIsNotPlayable();
  EXPECT_EQ(plat::ui::AlertCenter::shared().pendingCount(), before + 1);
  EXPECT_EQ(lastAlert().first, "No Internet Connection");

  const std::string exec = "ip netns exec " + ns + " ";
  // Creates a linked pair of virtual interfaces inside the namespace. Both ends are brought up so
  // that v0 has a working link, and the route comes last because it cannot be added through an
  // interface that is down. The && stops at the first command that fails.
  ASSERT_TRUE(sh(exec + "ip link add v0 type veth peer name v1") && sh(exec + "ip link set v1 up") &&
              sh(exec + "ip link set v0 up") && sh(exec + "ip route add default dev v0"));
  // The change reaches the monitor with a delay, so the main loop runs until it shows. A default
  // route is enough: no interface is given an address here. The item itself is untouched, so its
  // new answer comes from reachability alone.
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return reachability.isReachable(); }));
  EXPECT_TRUE(item.isPlayable());
}

}  // namespace
